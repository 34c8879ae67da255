// Loads the script core of a built page template (the part of its login
// script between "page core begins" and "page core ends") into a fresh node
// context, so its functions can be tested outside a browser exactly as the
// template carries them.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

export const templateFiles = ['default.htm', 'singlepassword/default.htm'];

// The templates the build made beside the executables.
export function templatesDir() {
  const dir = process.env.QUORVEL_TEMPLATES;
  if (!dir || !existsSync(path.join(dir, 'default.htm'))) {
    throw new Error(`built templates not found (QUORVEL_TEMPLATES=${dir}); build the project and run the tests through ctest`);
  }
  return dir;
}

export function readTemplate(name) {
  return readFileSync(path.join(templatesDir(), name), 'utf8');
}

export function coreScriptOf(templateText) {
  const match = /\/\/ ---- page core begins ----\n([\s\S]*?)\/\/ ---- page core ends ----/.exec(templateText);
  if (!match) throw new Error('template has no page core');
  return match[1];
}

// `globals` adds what a test lends the core beyond the basics, such as a
// Web Crypto object.
export function loadCore(templateName, globals = {}) {
  const context = vm.createContext({ TextEncoder, TextDecoder, Uint8Array, Int32Array, ...globals });
  vm.runInContext(coreScriptOf(readTemplate(templateName)), context, { filename: templateName });
  if (!context.core) throw new Error(`${templateName}: the page core defines no core object`);
  return context.core;
}
