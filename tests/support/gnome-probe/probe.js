// The tests' own look into a headless GNOME Shell, apart from the program's extension: it
// evaluates what the test asks inside the shell, so that the test reads and changes windows by
// the shell's own hand. Loaded only into the tests' private sessions. Assembled like the
// program's extension: the form's head brings Clutter, Gio, GLib, Meta and Main into scope for
// the code evaluated.

const PROBE_INTERFACE = `<node>
  <interface name="org.brelvane.TestProbe">
    <method name="Eval">
      <arg type="s" direction="in" name="code"/>
      <arg type="s" direction="out" name="result"/>
    </method>
  </interface>
</node>`;

class Probe {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(PROBE_INTERFACE, this);
        this._exported.export(Gio.DBus.session, '/org/brelvane/TestProbe');
    }

    disable() {
        this._exported.unexport();
        this._exported = null;
    }

    // The window with Mutter's stamp `id` ("" when there is none), for the code evaluated.
    _window(id) {
        return global.get_window_actors().map(a => a.get_meta_window())
            .find(w => String(w.get_id()) === id) || null;
    }

    Eval(code) {
        const find = id => this._window(id);
        try {
            return JSON.stringify(eval(code));
        } catch (e) {
            return JSON.stringify({thrown: String(e)});
        }
    }
}

