// Who may call the extension, and the bounds of what a caller may ask: pure functions, with no
// part of GNOME Shell, so that they are tested on their own.
//
// A caller is one of Brelvane's own programs when the executable its process runs (the target
// of /proc/<pid>/exe) is one of `programs` (absolute paths), or lies under one of `folders`
// (a build tree, each ending in '/'). A program replaced since it started shows as
// "<path> (deleted)" and is refused: the file at that path is no longer what runs.

/* exported brelvaneCallerAllowed, brelvaneBounded */
function brelvaneCallerAllowed(exe, programs, folders) {
    if (typeof exe !== 'string' || !exe.startsWith('/') || exe.endsWith(' (deleted)'))
        return false;
    // A path that climbs back out of a folder ("/build/../home/x") is not under it.
    if (exe.split('/').some(part => part === '..' || part === '.'))
        return false;
    return programs.includes(exe) ||
        folders.some(f => f.endsWith('/') && f.length > 1 && exe.startsWith(f));
}

// A time in milliseconds from a caller, within [0, max]; anything else (not a whole number)
// is 0.
function brelvaneBounded(ms, max) {
    if (typeof ms !== 'number' || !Number.isInteger(ms) || ms < 0)
        return 0;
    return Math.min(ms, max);
}
