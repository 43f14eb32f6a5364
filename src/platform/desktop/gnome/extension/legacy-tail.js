
/* exported init */
function init() {
    return new BrelvaneWindows();
}
