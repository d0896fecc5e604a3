// What the demo portal's pages find besides the kit, for the type check of the demo
// (tests/tools/portal_kit_types.sh): the local CDN's settings (demo-config.js, written by
// scripts/demo_cdn.sh) and the client's back-button hook.
interface Window {
  DEMO: { cdn: string; keyHex: string; ivHex: string; selfTest: boolean };
  __appNavBackPressed?: () => void;
}
declare const DEMO: Window["DEMO"];
