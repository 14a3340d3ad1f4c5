// Tests web/appliance.js against a server of canned answers and against the program, and its types
// with TypeScript's compiler. For scripts/isolate: the program needs the daemon's socket.
//
// usage: node tests/client_module_test.mjs BUILD-FOLDER

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import { text } from 'node:stream/consumers';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Appliance } from '../web/appliance.js';

const build = process.argv[2];
const json = (members) => `HTTP/1.1 200 OK\r\n\r\n${JSON.stringify(members)}\n`;
const error = 'HTTP/1.1 500 Internal Server Error\r\n';

/// An appliance; `answer` turns a request's body into the bytes of the answer.
async function serve(context, answer, seconds) {
  const server = http.createServer(async (request) => {
    request.socket.end(await answer(await text(request)));
  }).listen(0, '127.0.0.1');
  context.after(() => {
    server.closeAllConnections();
    server.close();
  });
  await once(server, 'listening');
  return new Appliance(`http://user:word@127.0.0.1:${server.address().port}/`, seconds);
}

/// What a call came to: its result, or the error's kind or type.
const outcome = (call) => call.catch((failure) => failure.kind ?? failure.constructor.name);

test('tells failures apart', async (context) => {
  let bytes;
  const appliance = await serve(context, () => bytes);
  for (const row of [
    ['', 'silent', undefined, 'TypeError'],
    ['HTTP/1.1 200 OK\r\n\r\n', 'broken', 200, 'SyntaxError'],
    ['HTTP/1.1 200 OK\r\n\r\n{ "/a": "1", "/b', 'broken', 200, 'SyntaxError'],
    ['HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n{ "/a": ', 'broken', 200, 'TypeError'],
    [json({ '/a': '1' }), 'broken', 200, undefined],
    ['HTTP/1.1 400 Bad Request\r\n\r\n', 'refused', 400, 'Response'],
    ['HTTP/1.1 431 Too Large\r\nContent-Type: text/html\r\n\r\n', 'refused', 431, 'Response'],
    [`${error}\r\n`, 'daemon', 500, 'Response'],
    [`${error}\r\n\n`, 'broken', 500, 'Response'],
    [`${error}\r\nException I/O error\n`, 'refused', 500, 'Response'],
    [`${error}\r\nException std::bad_alloc\n`, 'broken', 500, 'Response'],
    [`${error}Content-Type: text/html\r\n\r\n`, 'silent', 500, 'Response'],
    ['HTTP/1.1 504 Gateway Timeout\r\n\r\n', 'silent', 504, 'Response'],
  ]) {
    [bytes] = row;
    for (const call of [appliance.read(['/a', '/b']), appliance.write('/a', '1')]) {
      const { kind, status, cause } = await call.catch((failure) => failure);
      assert.deepEqual([bytes, kind, status, cause?.constructor.name], row);
    }
  }
  bytes = 'HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\n\r\nThis user may not write\n';
  const { kind, status, message } = await appliance.write('/a', '1').catch((failure) => failure);
  assert.deepEqual([kind, status, message], ['refused', 403, 'Refused with status 403: This user may not write']);
});

test('reads a long list in parts, and keeps the order of the calls', async (context) => {
  const bodies = [];
  let open = 0;
  let fails = false;
  const appliance = await serve(context, async (body) => {
    assert.equal(++open, 1);
    bodies.push(body);
    const names = new URLSearchParams(body).get('read')?.split(',') ?? [];
    await sleep(20);
    open--;
    if (fails && names.includes('/é/1999')) return `${error}\r\n`;
    return json(body.startsWith('write') ? { write: '/w', value: '1', reply: '' } : {
      ...Object.fromEntries(names.filter((name) => !name.endsWith('9')).map((name) => [name, name])),
      invalid: names.filter((name) => name.endsWith('9')),
    });
  });
  const countTimers = () => process.getActiveResourcesInfo().filter((kind) => kind === 'Timeout').length;
  const timers = countTimers();
  const names = [...Array(2000).keys()].map((n) => `/é/${n}`);
  const [{ values, invalid }] = await Promise.all([appliance.read([...names, '/x y', ...names]),
    appliance.write('/w', 1), appliance.read(['/z'])]);
  assert.equal(countTimers(), timers); // one that is left would end a later part
  const bad = (name) => name.endsWith('9');
  assert.deepEqual([...values.keys()], names.filter((name) => !bad(name)));
  assert.deepEqual(invalid, [...names.filter(bad), '/x y']);
  assert.deepEqual(bodies.map((body) => body.split('=')[0]), ['read', 'read', 'write', 'read']);
  assert.equal(Math.max(...bodies.map((body) => body.length)) < 16384, true);
  fails = true;
  assert.equal(await outcome(appliance.read(names)), 'daemon');
});

test('gives up at a signal, or when the seconds are over', { timeout: 20000 }, async (context) => {
  const bodies = [];
  const appliance = await serve(context, (body) => {
    bodies.push(body);
    return body === 'read=/now' ? json({ '/now': '' }) : new Promise(() => {});
  }, 1);
  const sent = new AbortController();
  const waiting = new AbortController();
  const first = appliance.read(['/first'], { signal: sent.signal, seconds: 60 });
  const second = appliance.write('/second', '', { signal: waiting.signal });
  const third = appliance.read(['/now']);
  waiting.abort('taken back');
  await assert.rejects(second, (reason) => reason === 'taken back');
  while (bodies.length === 0) await sleep(10);
  await sleep(50); // in which nothing else is sent
  assert.deepEqual(bodies, ['read=/first']);
  sent.abort('stopped');
  await assert.rejects(first, (reason) => reason === 'stopped');
  await third;
  await assert.rejects(appliance.read(['/now'], { signal: AbortSignal.abort('late') }),
    (reason) => reason === 'late');
  await assert.rejects(appliance.read(['/short'], { seconds: 0.1 }), { message: 'No answer in 0.1 seconds' });
  assert.equal(await outcome(appliance.read(['/long'])), 'silent');
  assert.deepEqual(bodies, ['/first', '/now', '/short', '/long'].map((name) => `read=${name}`));
});

test('refuses wrong arguments at once', async (context) => {
  const appliance = await serve(context, (body) => assert.fail(body));
  for (const [call, result] of [
    [() => appliance.read('/a'), 'TypeError'],
    [() => appliance.read(['/\ud800']), 'TypeError'],
    [() => appliance.write('/a', undefined), 'TypeError'],
    [() => appliance.write('/a', '\udc00'), 'TypeError'],
    [() => appliance.read(['/a'], { seconds: Infinity }), 'TypeError'],
    [() => appliance.read(['/a'], { seconds: '5' }), 'TypeError'],
    [() => appliance.write('/a,b', 'x'), 'refused'],
    [() => appliance.write('/a', '/> x'), 'refused'],
  ]) assert.equal(await outcome(call()), result, call);
});

test('has the declared types', () => {
  const folder = fs.mkdtempSync('/tmp/types-');
  for (const name of ['appliance.js', 'appliance.d.ts']) fs.copyFileSync(`web/${name}`, `${folder}/${name}`);
  fs.copyFileSync('web/appliance.js', `${folder}/module.js`); // without declarations beside it
  const [example] = /(?<=\n\n) {4}import \{ Appliance \}.*?\n\n/s.exec(fs.readFileSync('README.md', 'utf8'));
  fs.writeFileSync(`${folder}/example.ts`, example);
  fs.writeFileSync(`${folder}/check.ts`, `
    import * as declared from './appliance.js';
    import * as written from './module.js';
    export const module: typeof declared = written;
    export const names: keyof typeof declared = '' as keyof typeof written;
    export const members: keyof declared.Appliance = '' as keyof written.Appliance;
    const appliance = new declared.Appliance(new URL('http://encoder/'), 5);
    appliance.read(new Set(['/a']), { signal: new AbortController().signal, seconds: 5 });
    // @ts-expect-error
    appliance.read('/a');
    // @ts-expect-error
    appliance.write('/a', undefined);
    `);
  const { status, stdout } = spawnSync('tsc', ['--strict', '--noEmit', '--allowJs', '--target', 'es2022',
    '--module', 'es2022', '--moduleResolution', 'node', 'check.ts', 'example.ts'], { cwd: folder });
  assert.equal(status, 0, String(stdout));
});

test('understands the program', async (context) => {
  fs.copyFileSync('simulator/sample.tree', '/tmp/tree');
  const daemon = spawn(`${build}/simulator/tzr4417-simulator`, ['--tree', '/tmp/tree']);
  context.after(() => daemon.kill());
  await once(daemon.stdout, 'data');
  const appliance = await serve(context, (body) => {
    const { stdout } = spawnSync(`${build}/tzr4417.cgi`, {
      input: body,
      env: {
        REQUEST_METHOD: 'POST',
        CONTENT_TYPE: 'application/x-www-form-urlencoded',
        CONTENT_LENGTH: String(Buffer.byteLength(body)),
      },
    });
    const [head, ...rest] = stdout.toString().split('\n\n');
    const status = head.startsWith('HTTP/') ? '' : 'HTTP/1.1 200 OK\r\n';
    return `${status}${head}\r\n\r\n${rest.join('\n\n')}`;
  });
  const mtu = '/configuration/network/mtu';
  for (const value of ['', 'two words', 'two\nlines', 'a\x01b', '&+%41=;,/>~\\\u00e9\u{1f600}']) {
    assert.deepEqual(await appliance.write(mtu, value), { value, reply: '' });
    const { values, invalid } = await appliance.read(['/x y', mtu, 'a,b', '', '/no', mtu]);
    assert.deepEqual([...values, ...invalid], [[mtu, value], '/x y', 'a,b', '', '/no']);
  }
  assert.equal(await outcome(appliance.write(mtu, '\n"')), 'refused');
  assert.match((await appliance.write(mtu, 'a "b')).reply, /quote\S*$/);
});
