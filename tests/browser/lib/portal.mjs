// Starts the built programs as an operator would: the router simulator, then the test server with a temporary
// program directory holding the shipped www/ and freshly made example accounts. Everything is on 127.0.0.1.
import { execFile, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { cp, mkdtemp, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const started = new Set();
const tempDirs = new Set();

// Children must not outlive a test process that ends without running its after() hooks.
function killStarted() {
    for (const child of started)
        child.kill('SIGKILL');
    for (const dir of tempDirs)
        rmSync(dir, { recursive: true, force: true });
}
process.on('exit', killStarted);
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
    process.once(signal, () => {
        killStarted();
        process.exit(128 + number);
    });
}

export function binDir() {
    const dir = process.env.VARNEL_BIN_DIR;
    if (!dir)
        throw new Error('VARNEL_BIN_DIR is not set; run the tests with tests/browser/run BIN_DIR');
    return dir;
}

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.once('error', reject);
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

function startChild(program, args, env) {
    const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    started.add(child);
    child.output = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (text) => (child.output += text));
    child.stderr.on('data', (text) => (child.output += text));
    child.exited = new Promise((resolve) => child.once('exit', resolve));
    child.once('error', (error) => (child.output += `\n${error.message}`));
    return child;
}

async function stopChild(child) {
    if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await child.exited;
        clearTimeout(timer);
    }
    started.delete(child);
}

function firstLine(child, timeoutMs) {
    return new Promise((resolve, reject) => {
        let seen = '';
        const timer = setTimeout(() => done(new Error(`no first line within ${timeoutMs} ms: ${seen}`)), timeoutMs);
        const onData = (text) => {
            seen += text;
            const end = seen.indexOf('\n');
            if (end >= 0)
                done(null, seen.slice(0, end));
        };
        const onExit = (code) => done(new Error(`exited with ${code} before its first line: ${seen}`));
        function done(error, line) {
            clearTimeout(timer);
            child.stdout.off('data', onData);
            child.off('exit', onExit);
            error ? reject(error) : resolve(line);
        }
        child.stdout.on('data', onData);
        child.once('exit', onExit);
    });
}

async function waitUntilAnswering(origin, server, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (let pause = 20; ; pause = Math.min(pause * 2, 250)) {
        if (server.exitCode !== null)
            throw new Error(`varnel-testserver exited with ${server.exitCode}: ${server.output}`);
        try {
            const answer = await fetch(`${origin}/index.html`, { signal: AbortSignal.timeout(1000) });
            await answer.arrayBuffer();
            return;
        } catch (error) {
            if (Date.now() > deadline)
                throw new Error(`the portal at ${origin} did not answer: ${error.message}\n${server.output}`);
        }
        await new Promise((resolve) => setTimeout(resolve, pause));
    }
}

// Returns { origin, port, accounts: Map(user -> password), stop() }; stop() is safe to call twice.
export async function startPortal() {
    const bin = binDir();
    const dir = await mkdtemp(path.join(os.tmpdir(), 'varnel-browser-'));
    tempDirs.add(dir);
    const children = [];
    const stop = async () => {
        const stopping = children.splice(0);
        await Promise.all(stopping.map(stopChild));
        await rm(dir, { recursive: true, force: true });
        tempDirs.delete(dir);
        // A sanitized build reports on standard error and may go on running.
        for (const child of stopping) {
            if (/ERROR: (Address|Leak)Sanitizer|runtime error:/.test(child.output))
                throw new Error(`${child.spawnfile} reported:\n${child.output}`);
        }
    };
    try {
        await cp(path.join(bin, 'www'), path.join(dir, 'www'), { recursive: true });
        const { stdout } = await run(path.join(bin, 'varnel-accounts'), ['example', path.join(dir, 'hsaccounts.txt')]);
        const accounts = new Map();
        for (const line of stdout.split('\n')) {
            const match = /^(\S+) (\S+)$/.exec(line.trim());
            if (match)
                accounts.set(match[1], match[2]);
        }
        if (!accounts.has('USER1'))
            throw new Error(`varnel-accounts printed no USER1 password: ${stdout}`);

        const sim = startChild(path.join(bin, 'varnel-router-sim'), ['--listen', '127.0.0.1:0'], process.env);
        children.push(sim);
        const listening = /^listening on 127\.0\.0\.1:(\d+)$/.exec((await firstLine(sim, 10000)).trim());
        if (!listening)
            throw new Error(`unexpected first line of varnel-router-sim: ${sim.output}`);

        const port = await freePort();
        // LC_ALL=C fixes the long time format and the decimal separator of the welcome page's texts.
        const env = { ...process.env, QT_QPA_PLATFORM: 'offscreen', LC_ALL: 'C' };
        const server = startChild(path.join(bin, 'varnel-testserver'),
                                  ['--start', '--address', '127.0.0.1', '--port', String(port), '--dir', dir,
                                   '--router-url', `http://127.0.0.1:${listening[1]}`],
                                  env);
        children.push(server);
        const origin = `http://127.0.0.1:${port}`;
        await waitUntilAnswering(origin, server, 20000);
        return { origin, port, accounts, stop, serverOutput: () => server.output };
    } catch (error) {
        await stop();
        throw error;
    }
}
