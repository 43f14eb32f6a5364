// The GNOME Shell extension as it is shipped: the store's zips (files, metadata, each form's
// shell-version list), every assembled script accepted by node's parser, and the caller check's
// pure part run against real paths.
//
//   node gnome_extension_test.mjs <build gnome-shell folder> <extension source folder> <uuid>
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';

const [built, source, uuid] = process.argv.slice(2);
const versions = {
    legacy: ['43', '44'],
    module: ['45', '46', '47', '48', '49', '50', '51'],
};
let failures = 0;

function check(name, test) {
    try {
        test();
        console.log(`ok   ${name}`);
    } catch (e) {
        failures++;
        console.log(`FAIL ${name}\n${e.stack || e}`);
    }
}

// node --check on a copy named for the script's kind: ES modules for 45 and later.
function parses(file, form) {
    const copy = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ext-')),
        form === 'module' ? 'extension.mjs' : 'extension.js');
    fs.copyFileSync(file, copy);
    execFileSync(process.execPath, ['--check', copy], {stdio: 'pipe'});
}

for (const form of Object.keys(versions)) {
    check(`${form}: the store's zip holds metadata.json and extension.js at its top`, () => {
        const zip = path.join(built, `${uuid}.${form}.shell-extension.zip`);
        const out = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-'));
        execFileSync('cmake', ['-E', 'tar', 'xf', zip], {cwd: out});
        assert.deepEqual(fs.readdirSync(out).sort(), ['extension.js', 'metadata.json']);
        const meta = JSON.parse(fs.readFileSync(path.join(out, 'metadata.json'), 'utf8'));
        assert.equal(meta.uuid, uuid);
        assert.equal(meta.name, 'Brelvane');
        assert.ok(meta.description.length > 0);
        assert.deepEqual(meta['shell-version'], versions[form]);
        assert.equal(typeof meta.version, 'number');
        const js = fs.readFileSync(path.join(out, 'extension.js'), 'utf8');
        assert.doesNotMatch(js, /@[A-Z_]+@/, 'a placeholder is left');
        // A shipped zip serves the installed programs only, never a build tree.
        assert.match(js, /const BRELVANE_PROGRAMS = \['\/[^']*\/brelvane', '\/[^']*\/brelvane-resize'\];/);
        assert.match(js, /const BRELVANE_PROGRAM_FOLDERS = \[\];/);
        parses(path.join(out, 'extension.js'), form);
    });
    for (const [what, dir] of [['the tests\' copy', path.join(built, form, uuid)],
        ['the tests\' probe', path.join(built, 'probe', form,
            'brelvane-test-probe@velmarin.example')]]) {
        check(`${form}: ${what} parses and names its shells`, () => {
            parses(path.join(dir, 'extension.js'), form);
            const meta = JSON.parse(fs.readFileSync(path.join(dir, 'metadata.json'), 'utf8'));
            assert.deepEqual(meta['shell-version'], versions[form]);
        });
    }
}

const caller = {};
vm.runInNewContext(
    `${fs.readFileSync(path.join(source, 'caller.js'), 'utf8')}
     out.allowed = brelvaneCallerAllowed; out.bounded = brelvaneBounded;`,
    {out: caller});

check('only our programs are served', () => {
    const programs = ['/usr/bin/brelvane', '/usr/bin/brelvane-resize'];
    const folders = ['/home/u/src/build/'];
    const cases = [
        ['the program', '/usr/bin/brelvane', true],
        ['the tool', '/usr/bin/brelvane-resize', true],
        ['a program of the build tree', '/home/u/src/build/tools/resize/brelvane-resize', true],
        ['gdbus', '/usr/bin/gdbus', false],
        ['a name that starts like ours', '/usr/bin/brelvane-evil', false],
        ['a folder that starts like the build tree', '/home/u/src/build-evil/brelvane', false],
        ['a way out of the build tree', '/home/u/src/build/../../x/brelvane', false],
        ['our program replaced since it started', '/usr/bin/brelvane (deleted)', false],
        ['a relative path', 'usr/bin/brelvane', false],
        ['no path at all', undefined, false],
        ['empty', '', false],
    ];
    for (const [name, exe, want] of cases)
        assert.equal(caller.allowed(exe, programs, folders), want, name);
    // A folder that is not one (no closing slash, or the root) lets nothing in.
    assert.equal(caller.allowed('/home/u/src/buildx', [], ['/home/u/src/build']), false);
    assert.equal(caller.allowed('/usr/bin/gdbus', [], ['/']), false);
});

check('the caller check reads a real process the way the extension does', () => {
    const exe = fs.readlinkSync(`/proc/${process.pid}/exe`);
    assert.equal(caller.allowed(exe, [exe], []), true);
    assert.equal(caller.allowed(exe, ['/usr/bin/brelvane'], []), false);
    assert.equal(caller.allowed(exe, [], [`${path.dirname(exe)}/`]), true);
});

check('every time a caller gives is bounded', () => {
    const cases = [
        [250, 250], [5000, 5000], [5001, 5000], [4294967295, 5000], [0, 0], [-1, 0], [1.5, 0],
        [NaN, 0], [Infinity, 0], ['100', 0], [null, 0],
    ];
    for (const [ms, want] of cases)
        assert.equal(caller.bounded(ms, 5000), want, String(ms));
});

process.exit(failures ? 1 : 0);
