// What the other features and the page's start use of this one; they import it from here only.
export { Frame } from './Frame';
