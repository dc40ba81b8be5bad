// Drives headless Chromium through the Wi-Fi page: uploads a file with the
// page's first form, creates a folder with its second form and deletes the
// file with its row's "X", then checks the disk.
// Usage: node browser_upload.mjs <serve-wifi-page binary>
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, statSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const serverBinary = process.argv[2];
const base = mkdtempSync(join(tmpdir(), 'wifipage-browser-'));
const root = join(base, 'root');
mkdirSync(join(root, 'Work'), { recursive: true });
const upload = join(base, 'report & notes.txt');
const content = Buffer.from(Array.from({ length: 100000 }, (_, i) => (i * 31) % 256));
writeFileSync(upload, content);

function fail(message) {
    console.error(message);
    process.exitCode = 1;
}

const server = spawn(serverBinary, ['--address', '127.0.0.1', '--port', '0', '--stdin', root], {
    stdio: ['pipe', 'pipe', 'inherit'],
});
const port = await new Promise((resolve, reject) => {
    let output = '';
    server.stdout.on('data', (chunk) => {
        output += chunk;
        const match = output.match(/listening on (\d+)/);
        if (match)
            resolve(Number(match[1]));
    });
    server.on('exit', (code) => reject(new Error(`server exited with ${code}`)));
});

const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu'],
});
try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/Work/`);

    await page.setInputFiles('input[type=file][name=file]', upload);
    await Promise.all([page.waitForNavigation(), page.click('input[type=submit][value=Submit]')]);
    const stored = readFileSync(join(root, 'Work', 'report & notes.txt'));
    if (!stored.equals(content))
        fail('the uploaded file differs from the one chosen');
    if (!(await page.content()).includes('report &amp; notes.txt'))
        fail('the page after the upload does not list the file');

    await page.fill('input[name=foldername]', 'Browser Folder');
    await Promise.all([page.waitForNavigation(), page.click('input[type=submit][value="Create Folder"]')]);
    if (!statSync(join(root, 'Work', 'Browser Folder')).isDirectory())
        fail('the folder was not created');

    // The file's "X" deletes it: a post of the page's token.
    await Promise.all([page.waitForNavigation(),
        page.click('button[name=delete][value="report%20%26%20notes.txt"]')]);
    if (existsSync(join(root, 'Work', 'report & notes.txt')))
        fail('the page\'s own "X" did not delete the file');
    if (!(await page.content()).includes('Home/Work/'))
        fail('the page after the deletion is not the folder\'s');

    // Following the new folder's link shows its (empty) listing.
    await Promise.all([page.waitForNavigation(), page.click('a[href="Browser%20Folder/"]')]);
    if (!(await page.content()).includes('Home/Work/Browser Folder/'))
        fail('the folder link does not lead to its listing');
} catch (error) {
    fail(error.stack || String(error));
} finally {
    await browser.close();
    server.stdin.end();
    rmSync(base, { recursive: true, force: true });
}
