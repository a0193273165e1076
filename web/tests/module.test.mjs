// The web module on its own, in node: each program run through the bridge answers as the native
// program does (status, both streams, output bytes), a failed check comes back as status 3 as
// often as it happens without leaving anything behind, and the names are those varnel --all gives.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { before, test } from 'node:test';
import * as h from './harness.mjs';

const createVarnel = createRequire(import.meta.url)(path.join(h.site, 'varnel.js'));
const dir = h.tempdir('module');
let M;

// One run through the bridge in the module's folder /files: status, streams, and the output.
function run(program, ...args) {
  const exitcode = process.exitCode; // every exit inside the module sets node's exit code
  const sp = M.stackSave();
  let status;
  try {
    status = M.callMain(['/stdout', '/stderr', program, ...args]);
  } finally {
    M.stackRestore(sp);
    process.exitCode = exitcode;
  }
  const text = name => Buffer.from(M.FS.readFile(name)).toString('latin1');
  return { status, stdout: text('/stdout'), stderr: text('/stderr') };
}

function files() {
  return M.FS.readdir('/files').filter(n => n !== '.' && n !== '..').sort();
}

const demo = fs.readFileSync(h.demo);
const damaged = Buffer.from(demo);
damaged[16 + 296 * 1 + 0] = 0x20; // song 1, track 0's channel byte: above 15

before(async () => {
  const printed = [];
  M = await createVarnel({ wasmBinary: fs.readFileSync(path.join(h.site, 'varnel.wasm')),
                           print: s => printed.push(s), printErr: s => printed.push(s) });
  M.FS.mkdir('/files');
  M.FS.chdir('/files');
  for (const [name, bytes] of [['demo.sng', demo], ['damaged.sng', damaged], ['short.sng', demo.subarray(0, 3000)]]) {
    M.FS.writeFile(name, bytes);
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  fs.writeFileSync(path.join(dir, 'song0.mid'), h.nativeconvert(h.demo, 0).bytes);
  M.FS.writeFile('song0.mid', fs.readFileSync(path.join(dir, 'song0.mid')));
});

// The runs compared with the native programs, on files of the same names.
const RUNS = [
  // Answered in the entry, which returns to the bridge: the runs after them are served as ever.
  ['varnel', '--help'],
  ['varnel', '--version'],
  ['varnel', '--all', '--help'],
  ['midiroll', '--help'],
  ...[...Array(10).keys()].map(song => ['varnel', '-song', String(song), 'demo.sng', 'out.mid']),
  ...[0, 1, 2].map(song => ['varnel', '-song', String(song), 'damaged.sng', 'out.mid']),
  ['varnel', 'short.sng', 'out.mid'],
  ['varnel', 'missing.sng', 'out.mid'],
  ['varnel', 'demo.sng'],
  ['varnel', '-song', '12', 'demo.sng', 'out.mid'],
  ['sngdump', '--json', 'demo.sng'],
  ['sngdump', '--json', 'damaged.sng'],
  ['sngdump', 'short.sng'],
  ['sngdump', '--json', 'song0.mid'],
  ['mididump', 'song0.mid'],
  ['mididump', 'demo.sng'],
];

test('each run answers as the native program: status, standard output, error stream, output file', () => {
  for (const [program, ...args] of RUNS) {
    const what = [program, ...args].join(' ');
    fs.rmSync(path.join(dir, 'out.mid'), { force: true });
    const want = h.nativein(dir, program, ...args);
    const got = run(program, ...args);
    assert.deepEqual({ ...got, stderr: h.withoutline(got.stderr) }, { ...want, stderr: h.withoutline(want.stderr) }, what);
    const wrote = fs.existsSync(path.join(dir, 'out.mid'));
    assert.equal(files().includes('out.mid'), wrote, what);
    if (wrote) {
      assert.ok(Buffer.from(M.FS.readFile('out.mid')).equals(fs.readFileSync(path.join(dir, 'out.mid'))), what);
      M.FS.unlink('out.mid');
    }
  }
});

test('a thousand failed checks in a row: each status 3 with its diagnostic, nothing left, the stack where it was', () => {
  const sp = M.stackSave();
  const before = files();
  const want = h.nativein(dir, 'varnel', '-song', '1', 'damaged.sng', 'out.mid');
  assert.equal(want.status, 3);
  for (let i = 0; i < 1000; ++i) {
    const got = run('varnel', '-song', '1', 'damaged.sng', 'out.mid');
    if (got.status !== 3 || got.stderr !== want.stderr) assert.fail(`run ${i}: ${JSON.stringify(got)}`);
  }
  assert.equal(M.stackSave(), sp);
  assert.deepEqual(files(), before);
  const after = run('varnel', '-song', '0', 'demo.sng', 'out.mid');
  assert.equal(after.status, 0);
  assert.ok(Buffer.from(M.FS.readFile('out.mid')).equals(h.nativeconvert(h.demo, 0).bytes));
  M.FS.unlink('out.mid');
});

test('the names are varnel --all\'s: one per song, with suffixes for names given twice in one archive', () => {
  const name = (input, song, bytes) =>
    M.ccall('websongfilename', 'string', ['string', 'number', 'array', 'number'], [input, song, bytes, bytes.length]);
  const ascii = s => [...Buffer.from(s, 'latin1')];
  const CASES = [
    ['demo.sng', 0, 'DEMO SONG', 'demo-0-DEMO_SONG.mid'],
    ['a.b.SNG', 9, 'x/y', 'a_b-9-x_y.mid'],
    ['.sng', 3, '', 'song-3.mid'],
    ['-ü.sng', 1, '\x01é', '-__-1-__.mid'],
  ];
  for (const [input, song, songname, want] of CASES) assert.equal(name(input, song, ascii(songname)), want, input);
  M.ccall('webnamesbegin', null, [], []);
  const unique = n => M.ccall('webuniquename', 'string', ['string'], [n]);
  assert.deepEqual(['a.mid', 'a.mid', 'b.mid', 'a.mid'].map(unique), ['a.mid', 'a-2.mid', 'b.mid', 'a-3.mid']);
  M.ccall('webnamesbegin', null, [], []);
  assert.equal(unique('a.mid'), 'a.mid');
});

test('the page names each song from sngdump\'s name bytes as varnel --all names its file', () => {
  // The demo with odd name fields: bytes after the zero that ends a name, ten bytes and no zero.
  const odd = Buffer.from(demo);
  const field = song => 16 + 296 * song + 53; // the header, the songs before, then the name
  const fields = { 1: 'WAL\0TZ\x01\xff\0\0', 2: '\x80GROOVE/\x7f:' };
  for (const [song, bytes] of Object.entries(fields)) Buffer.from(bytes, 'latin1').copy(odd, field(song));
  M.FS.writeFile('odd.sng', odd);
  fs.writeFileSync(path.join(dir, 'odd.sng'), odd);
  const listed = run('sngdump', '--json', 'odd.sng');
  assert.equal(listed.status, 0, listed.stderr);
  const songs = JSON.parse(listed.stdout).songs.filter(s => !s.empty);
  for (const [song, bytes] of Object.entries(fields))
    assert.deepEqual(songs.find(s => s.song === Number(song)).namebytes, [...Buffer.from(bytes, 'latin1')]);
  // What the worker does for the downloads and the archive.
  M.ccall('webnamesbegin', null, [], []);
  const names = songs.map(s => {
    const bytes = Uint8Array.from(s.namebytes);
    const plain = M.ccall('websongfilename', 'string', ['string', 'number', 'array', 'number'],
                          ['odd.sng', s.song, bytes, bytes.length]);
    return M.ccall('webuniquename', 'string', ['string'], [plain]);
  });
  const all = h.nativein(dir, 'varnel', '--all', 'odd.sng', 'all');
  assert.equal(all.status, 0, all.stderr);
  assert.deepEqual(names, ['odd-0-DEMO_SONG.mid', 'odd-1-WAL.mid', 'odd-2-_GROOVE___.mid']);
  assert.deepEqual([...names].sort(), fs.readdirSync(path.join(dir, 'all')).sort());
  M.FS.unlink('odd.sng');
});

test('an unknown program is refused on the run\'s own error stream', () => {
  assert.deepEqual(run('midicopy', 'a', 'b'), { status: 2, stdout: '', stderr: 'web: no program midicopy (varnel, sngdump, mididump, midiroll)\n' });
});
