// Runs the glTF validator (npm package gltf-validator, installed by scripts/bootstrap into
// build/node) on each file named:
//   node tests/interop/validate.mjs [--json] FILE...
// A file passes with no error and no warning outside ACCEPTED_WARNINGS. Each problem goes to
// stderr as `FILE: error|warning: message [CODE] (at POINTER)`, one summary line per file to
// stdout; with --json, stdout is instead one JSON object: {"format": "tovik-validate",
// "version": 1, "files": [{file, passed, errors, warnings, accepted, errorsAt, info}]}, errorsAt
// the pointer of each error in `errors` ("" when it has none), info as the validator reports it
// (triangle, vertex and animation counts among others).
// Exit status: 0 every file passed, 1 a file failed, 2 a usage error or a file not read.
import { readFileSync } from 'node:fs';
import { basename, dirname, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

// Warnings that our files may carry, each with the reason it is not a fault.
const ACCEPTED_WARNINGS = {
};

const here = dirname(fileURLToPath(import.meta.url));
const validatorPath = resolve(here, '../../build/node/node_modules/gltf-validator');

function usage(stream) {
  stream.write('usage: node tests/interop/validate.mjs [--json] FILE...\n' +
               '  Validates each glTF or GLB file; exit 0 when every file has no error and no\n' +
               '  warning but those the script accepts (listed in it with why).\n');
}

const args = process.argv.slice(2);
if (args.includes('--help') || args.includes('-h')) {
  usage(process.stdout);
  process.exit(0);
}
const json = args.includes('--json');
const files = args.filter((a) => a !== '--json');
const unknown = files.filter((a) => a.startsWith('--'));
if (unknown.length > 0 || files.length === 0) {
  if (unknown.length > 0) process.stderr.write(`validate: unknown option ${unknown[0]}\n`);
  usage(process.stderr);
  process.exit(2);
}

let validator;
try {
  validator = createRequire(import.meta.url)(validatorPath);
} catch (e) {
  process.stderr.write(`validate: no validator at ${validatorPath} (run scripts/bootstrap)\n`);
  process.exit(2);
}

const results = [];
let status = 0;
for (const file of files) {
  let bytes;
  try {
    bytes = new Uint8Array(readFileSync(file));
  } catch (e) {
    process.stderr.write(`${file}: error: cannot read: ${e.message}\n`);
    status = 2;
    continue;
  }
  const report = await validator.validateBytes(bytes, {
    uri: basename(file),
    maxIssues: 0,
    writeTimestamp: false,
    externalResourceFunction: (uri) => new Promise((done, fail) => {
      try {
        done(new Uint8Array(readFileSync(resolve(dirname(file), decodeURIComponent(uri)))));
      } catch (e) {
        fail(e.message);
      }
    }),
  }).catch((e) => ({
    issues: { messages: [{ code: 'UNREADABLE', message: String(e), severity: 0 }] },
    info: {},
  }));
  const errors = [];
  const errorsAt = [];
  const warnings = [];
  const accepted = [];
  for (const m of report.issues.messages) {
    const line = `${file}: %s: ${m.message} [${m.code}]` + (m.pointer ? ` (at ${m.pointer})` : '');
    if (m.severity === 0) {
      errors.push(m.code);
      errorsAt.push(m.pointer || '');
      process.stderr.write(line.replace('%s', 'error') + '\n');
    } else if (m.severity === 1) {
      if (m.code in ACCEPTED_WARNINGS) {
        accepted.push(m.code);
      } else {
        warnings.push(m.code);
        process.stderr.write(line.replace('%s', 'warning') + '\n');
      }
    }
  }
  const passed = errors.length === 0 && warnings.length === 0;
  if (!passed && status === 0) status = 1;
  results.push({ file, passed, errors, warnings, accepted, errorsAt, info: report.info });
  if (!json) {
    const info = report.info;
    process.stdout.write(`${file}: ${passed ? 'valid' : 'INVALID'}: ${errors.length} errors, ` +
                         `${warnings.length} warnings, ${accepted.length} accepted warnings; ` +
                         `${info.totalTriangleCount} triangles, ` +
                         `${info.totalVertexCount} vertices, ` +
                         `${info.animationCount} animations\n`);
  }
}
if (json) {
  process.stdout.write(JSON.stringify({ format: 'tovik-validate', version: 1, files: results },
                                      null, 1) + '\n');
}
// Not process.exit: it would cut a long report short while the pipe still drains.
process.exitCode = status;
