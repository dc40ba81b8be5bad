// The formula chain benchmark on HyperFormula: builds the same sheet as
// bench_formula (row 1 numbers, every later cell "=<column to the left><row
// above>+1", wrapping from A to the last column), reads every value, changes
// A1 and reads the last cell. Prints the seconds of each phase as JSON.
//
//   node chain.mjs ROWS COLUMNS
import { HyperFormula } from 'hyperformula';

const rows = Number(process.argv[2] ?? 100000);
const columns = Number(process.argv[3] ?? 5);
const letters = [...Array(columns)].map((_, i) => String.fromCharCode(65 + i));

const data = [];
data.push(letters.map((_, c) => c + 1));
for (let r = 2; r <= rows; ++r)
    data.push(letters.map((_, c) => `=${letters[(c + columns - 1) % columns]}${r - 1}+1`));

const start = process.hrtime.bigint();
const hf = HyperFormula.buildFromArray(data, { licenseKey: 'gpl-v3', maxRows: rows + 1, maxColumns: columns + 1 });
const values = hf.getSheetValues(0);
let sum = 0;
for (const row of values)
    for (const value of row)
        sum += typeof value === 'number' ? value : 0;
const loaded = process.hrtime.bigint();
hf.setCellContents({ sheet: 0, col: 0, row: 0 }, [[10]]);
const last = hf.getCellValue({ sheet: 0, col: columns - 1, row: rows - 1 });
const changed = process.hrtime.bigint();
console.log(JSON.stringify({
    load: Number(loaded - start) / 1e9,
    change: Number(changed - loaded) / 1e9,
    last,
    sum,
}));
