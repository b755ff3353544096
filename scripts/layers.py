#!/usr/bin/env python3
"""Checks that includes in src/ only run downwards: app -> api -> domain -> desktop -> crypto, net -> util.

Prints every include that runs upwards, or that reaches the HTTP library from below api/, and
exits 1 when there is one."""
import pathlib
import re
import sys

RANK = {
    'util': 0,
    'crypto': 1, 'net': 1,
    'desktop': 2,
    'items': 3, 'vault': 3, 'insights': 3, 'bridge': 3, 'settings': 3, 'icons': 3,
    'api': 4,
    'app': 5,
}
HTTP = ('httplib.h',)

src = pathlib.Path(__file__).resolve().parent.parent / 'src'
include = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
bad = []
for f in sorted(src.rglob('*')):
    if f.suffix not in ('.h', '.cpp', '.in'):
        continue
    here = f.relative_to(src).parts[0]
    if here not in RANK:
        bad.append(f'{f.relative_to(src)}: folder "{here}" has no layer')
        continue
    for n, line in enumerate(f.read_text(encoding='utf-8').splitlines(), 1):
        m = include.match(line)
        if not m:
            continue
        target = m.group(1)
        top = target.split('/')[0]
        if target in HTTP and RANK[here] < RANK['api']:
            bad.append(f'{f.relative_to(src)}:{n}: includes {target} below api/')
        elif '/' in target and top in RANK and RANK[top] > RANK[here]:
            bad.append(f'{f.relative_to(src)}:{n}: {here}/ includes {target}, a higher layer')
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
