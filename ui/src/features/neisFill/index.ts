// What the other features use of this one; they import it from here only.
export { NeisFillSheet } from './NeisFillSheet';
export { createNeisFillSlice, type NeisFillSlice } from './neisFillSlice';
