// Puts the page together as one file: the template, the plotting library from node_modules, the
// plot's files and the page's scripts (its engine, then the page), and the worker (the zip
// library, the converter's module with its WebAssembly embedded, the folder it saves into, then
// worker.js). Usage: node bundle.mjs MODULE.js OUTPUT.html
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [moduleFile, outputFile] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');
const modules = join(here, 'node_modules');

// The module would fetch its embedded WebAssembly as a data: URL; with no fetch in its scope it
// decodes the text itself, and the page makes no request at all. The worker builds the .zip as
// outputs come, so the zip library goes with it.
const worker = read(join(modules, 'fflate/umd/index.js')) +
  '\n(function () {\nconst fetch = undefined;\n' + read(moduleFile) +
  '\nself.createSpc2prnModule = createSpc2prnModule;\n})();\n' + read(join(here, 'worker_folder.js')) +
  '\n' + read(join(here, 'worker.js'));
const libraries = read(join(modules, 'uplot/dist/uPlot.iife.min.js'));
// The plot's files, each leaning on those before it, ahead of the page's script that uses them.
const PLOT_FILES = ['plot_units.js', 'plot_map.js', 'plot_picture.js', 'plot.js'];
const plot = PLOT_FILES.map((file) => read(join(here, file))).join('\n');
const parts = {
  '/*UPLOT_CSS*/': read(join(modules, 'uplot/dist/uPlot.min.css')),
  '/*WORKER*/': worker,
  '/*LIBRARIES*/': libraries,
  '/*PAGE*/': plot + '\n' + read(join(here, 'page_engine.js')) + '\n' + read(join(here, 'page.js')),
};
let page = read(join(here, 'page.html'));
for (const [mark, text] of Object.entries(parts)) {
  // Inside a script element these would end it early or change how it is read.
  if (/<\/script|<!--/i.test(text)) throw new Error(`${mark} holds text that would break the page`);
  if (!page.includes(mark)) throw new Error(`the template lacks ${mark}`);
  page = page.split(mark).join(text);
}
writeFileSync(outputFile, page);
console.log(`${outputFile}: ${page.length} bytes`);
