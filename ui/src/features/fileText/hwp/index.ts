// The HWP reader of the page's file text.
export { readHwp, type HwpText } from './hwpDocument';
