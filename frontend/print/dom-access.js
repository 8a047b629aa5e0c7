// @ts-check
// How the print's page scripts (decorate.js, print-parts.js) reach the document: the program embeds
// this file in front of each of them, in the same function. They run over the DevTools protocol, never
// as the document's own scripts (its content policy keeps those from running).
//
// Every DOM read and write goes through the accessors and methods of the prototypes, never through an
// element's or the document's own properties, which an element's name can shadow (a <form name="body">
// is document.body, an <input name="children"> is its form's children).

/* exported getterOf, setterOf, methodOf */

/**
 * The getter of `name` on `prototype`, as a function of the object it reads.
 * @param {object} prototype
 * @param {string} name
 * @returns {(target: object) => any}
 */
function getterOf(prototype, name) {
  const get = Object.getOwnPropertyDescriptor(prototype, name)?.get;
  if (get === undefined) throw new Error(`no accessor ${name}`);
  return (target) => Reflect.apply(get, target, []);
}

/**
 * The setter of `name` on `prototype`, as a function of the object it writes and the value.
 * @param {object} prototype
 * @param {string} name
 * @returns {(target: object, value: unknown) => void}
 */
function setterOf(prototype, name) {
  const set = Object.getOwnPropertyDescriptor(prototype, name)?.set;
  if (set === undefined) throw new Error(`no accessor ${name}`);
  return (target, value) => {
    Reflect.apply(set, target, [value]);
  };
}

/**
 * The method `name` of `prototype`, as a function of the object it is called on and its arguments.
 * @param {object} prototype
 * @param {string} name
 * @returns {(target: object, ...args: any[]) => any}
 */
function methodOf(prototype, name) {
  const call = Object.getOwnPropertyDescriptor(prototype, name)?.value;
  if (typeof call !== "function") throw new Error(`no method ${name}`);
  return (target, ...args) => Reflect.apply(call, target, args);
}
