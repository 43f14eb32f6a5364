
export default class BrelvaneExtension extends Extension {
    enable() {
        this._windows = new BrelvaneWindows();
        this._windows.enable();
    }

    disable() {
        this._windows.disable();
        this._windows = null;
    }
}
