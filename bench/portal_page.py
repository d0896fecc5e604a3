#!/usr/bin/env python3
"""Writes a portal-sized bundle into DIR: index.html referencing about 300 files (about 5 MB of
JavaScript, style sheets, fonts and images). The page reports READY through
window.webkit.messageHandlers.AppBridge once the window's load event has fired (every script,
style sheet and image is in) and every font face has loaded.
    portal_page.py DIR"""
import os, random, shutil, struct, sys, zlib

out = sys.argv[1]
rng = random.Random(20261216)
for sub in ("js", "css", "fonts", "img"):
    os.makedirs(os.path.join(out, sub), exist_ok=True)

def word():
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(4, 10)))

scripts = []
for i in range(130):
    lines = ["(function () {", "  'use strict';", "  const cache = new Map();"]
    size = 0
    j = 0
    while size < 22_000:
        line = (f"  function {word()}_{i}_{j}(a, b) {{ let s = a | 0; for (let k = 0; k < (b | 0); k++) "
                f"{{ s = (s * 31 + k) % 1000003; }} cache.set('{word()}', s); return s + '{word()}'; }}")
        lines.append(line)
        size += len(line)
        j += 1
    lines.append(f"  window.__portalModules = (window.__portalModules || 0) + {j};")
    lines.append("})();")
    name = f"js/module-{i:03}.js"
    with open(os.path.join(out, name), "w") as f:
        f.write("\n".join(lines) + "\n")
    scripts.append(name)

sheets = []
for i in range(60):
    rules = []
    size = 0
    while size < 8_000:
        rule = (f".{word()}-{i} {{ margin: {rng.randint(0, 24)}px {rng.randint(0, 24)}px; color: #{rng.randrange(1 << 24):06x};"
                f" background: #{rng.randrange(1 << 24):06x}; border-radius: {rng.randint(0, 12)}px; }}")
        rules.append(rule)
        size += len(rule)
    name = f"css/sheet-{i:02}.css"
    with open(os.path.join(out, name), "w") as f:
        f.write("\n".join(rules) + "\n")
    sheets.append(name)

fonts = []
system = "/usr/share/fonts/truetype/dejavu"
for i, source in enumerate(["DejaVuSansMono.ttf", "DejaVuSansMono-Oblique.ttf", "DejaVuSerif-Italic.ttf",
                            "DejaVuSansMono-BoldOblique.ttf"]):
    name = f"fonts/face-{i}.ttf"
    shutil.copyfile(os.path.join(system, source), os.path.join(out, name))
    fonts.append((f"PortalFace{i}", name))

def png(width, height):
    raw = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(width * 3)) for _ in range(height))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

images = []
for i in range(105):
    name = f"img/picture-{i:03}.png"
    with open(os.path.join(out, name), "wb") as f:
        f.write(png(44, 44))
    images.append(name)

faces = "\n".join(f"@font-face {{ font-family: '{family}'; src: url('{path}'); }}" for family, path in fonts)
uses = "\n".join(f"<p style=\"font-family: '{family}'\">{' '.join(word() for _ in range(12))}</p>" for family, _ in fonts)
families = ", ".join(f"'{family}'" for family, _ in fonts)
page = f"""<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Portal start-up bench</title>
{''.join(f'<link rel="stylesheet" href="{s}">' + chr(10) for s in sheets)}<style>
{faces}
body {{ font-family: system-ui, sans-serif; padding: 24px; background: #f4f1ea; }}
img {{ width: 44px; height: 44px; margin: 2px; }}
</style>
{''.join(f'<script defer src="{s}"></script>' + chr(10) for s in scripts)}</head>
<body>
<h1>Portal start-up bench</h1>
{uses}
<div>{''.join(f'<img src="{i}" alt="">' for i in images)}</div>
<script>
window.addEventListener('load', async () => {{
  await Promise.all([{families}].map((family) => document.fonts.load(`16px "${{family}}"`)));
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.AppBridge) handlers.AppBridge.postMessage({{ action: 'READY' }});
}});
</script>
</body>
</html>
"""
with open(os.path.join(out, "index.html"), "w") as f:
    f.write(page)
total = sum(os.path.getsize(os.path.join(top, f)) for top, _, files in os.walk(out) for f in files)
count = sum(len(files) for _, _, files in os.walk(out))
print(f"{count} files, {total / 1e6:.1f} MB")
