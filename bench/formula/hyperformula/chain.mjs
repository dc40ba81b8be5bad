// The formula benchmarks on HyperFormula: reads the CSV file bench_formula
// wrote (the chain: row 1 numbers, every later cell "=<column to the left><row
// above>+1", wrapping from A to the last column), builds the sheet from it, reads every
// value, changes A1 and reads the last cell. The load is timed from reading
// the file, as ours is timed from opening it. Prints the seconds of each
// phase, in wall time and in processor time, as JSON. With --read-all, the
// change reads every value again instead of the last cell alone.
//
//   node chain.mjs FILE [--read-all]
import { readFileSync } from 'node:fs';
import { HyperFormula } from 'hyperformula';

const start = process.hrtime.bigint();
const cpuStart = process.cpuUsage();
// The file holds numbers and formulas only; a formula holding a comma is
// between quotation marks (and holds none of its own).
const fields = (line) => line.match(/"[^"]*"|[^,]+|(?<=,)(?=,|$)|^(?=,)/g).map((field) => field.replace(/^"|"$/g, ''));
const data = readFileSync(process.argv[2], 'latin1')
    .split('\n')
    .filter((line) => line.length > 0)
    .map((line) => fields(line).map((field) => (field.startsWith('=') ? field : Number(field))));
const rows = data.length;
const columns = data[0].length;
const hf = HyperFormula.buildFromArray(data, { licenseKey: 'gpl-v3', maxRows: rows + 1, maxColumns: columns + 1 });
const values = hf.getSheetValues(0);
let sum = 0;
for (const row of values)
    for (const value of row)
        sum += typeof value === 'number' ? value : 0;
const loaded = process.hrtime.bigint();
const cpuLoaded = process.cpuUsage(cpuStart);
hf.setCellContents({ sheet: 0, col: 0, row: 0 }, [[10]]);
if (process.argv.includes('--read-all')) {
    for (const row of hf.getSheetValues(0))
        for (const value of row)
            sum += typeof value === 'number' ? value : 0;
}
const last = hf.getCellValue({ sheet: 0, col: columns - 1, row: rows - 1 });
const changed = process.hrtime.bigint();
const cpuAll = process.cpuUsage(cpuStart);
console.log(JSON.stringify({
    load: Number(loaded - start) / 1e9,
    change: Number(changed - loaded) / 1e9,
    // Processor time (user and system, every thread) of each phase.
    loadCpu: (cpuLoaded.user + cpuLoaded.system) / 1e6,
    changeCpu: (cpuAll.user + cpuAll.system - cpuLoaded.user - cpuLoaded.system) / 1e6,
    last,
    sum,
}));
