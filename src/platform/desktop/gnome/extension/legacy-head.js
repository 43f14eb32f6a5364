'use strict';
// GNOME Shell 43 and 44: the legacy imports.
const {Clutter, Gio, GLib, Meta, St} = imports.gi;
const Main = imports.ui.main;

