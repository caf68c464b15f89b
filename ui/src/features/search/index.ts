// What the other features use of this one; they import it from here only.
export { SearchLayer } from './SearchLayer';
