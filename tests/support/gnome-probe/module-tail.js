export default class ProbeExtension extends Extension {
    enable() {
        this._probe = new Probe();
        this._probe.enable();
    }

    disable() {
        this._probe.disable();
        this._probe = null;
    }
}
