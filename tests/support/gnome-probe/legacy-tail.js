/* exported init */
function init() {
    return new Probe();
}
