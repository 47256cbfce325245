#!/usr/bin/env python3
"""README's code comes from the examples, which are built and run: each block under a line
  <!-- snippet: PATH NAME -->
must be, line for line, what PATH holds between its two "// [NAME]" (or "# [NAME]") markers,
with the markers' indentation taken off. And a reader must be able to write the C++ blocks from
the installed headers alone: every name of the library's style (a capital first letter) that a
block calls must be declared in include/QLXImageButton/ or defined in the block itself, not
hidden elsewhere in the example. Prints what drifted and exits 1.
  snippets.py README.md ROOT [--update]   (--update rewrites the blocks from the examples)"""
import re
import sys


def region(path, name):
    lines = open(path, encoding='utf-8').read().split('\n')
    marks = [i for i, l in enumerate(lines) if re.fullmatch(r'\s*(//|#) \[' + re.escape(name) + r'\]', l)]
    if len(marks) != 2:
        raise SystemExit(f'{path}: expected two "[{name}]" markers, found {len(marks)}')
    indent = len(lines[marks[0]]) - len(lines[marks[0]].lstrip())
    body = lines[marks[0] + 1:marks[1]]
    return [l[indent:] if l[:indent].strip() == '' else l for l in body]


KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'catch', 'static_cast', 'decltype'}


def declared_names(root):
    """Names the installed headers declare: called as NAME( or introduced as a class."""
    import glob
    names = set()
    for header in glob.glob(f'{root}/include/QLXImageButton/*.h'):
        text = open(header, encoding='utf-8').read()
        names.update(re.findall(r'\b([A-Za-z_]\w*)\s*\(', text))
        names.update(re.findall(r'\b(?:class|struct|using)\s+([A-Za-z_]\w*)', text))
    return names


def undeclared_calls(block, declared):
    """The library-style names a C++ block calls that neither the headers nor the block declare."""
    code = re.sub(r'//.*|"(?:[^"\\]|\\.)*"', '', '\n'.join(block))
    local = set(re.findall(r'\b(?:class|struct)\s+(\w+)', code))
    # Definitions in the block: a return type, then NAME(...) and a body.
    local.update(re.findall(r'[\w>*&]\s+[*&]?(?:\w+::)?(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?(?:override\s*)?\{', code))
    # Declarations in a class the block shows: a return type, then NAME(...);
    local.update(re.findall(r'\b(?:void|bool|int)\s+(\w+)\s*\([^;{}()]*\)\s*(?:const\s*)?;', code))
    calls = re.findall(r'(?<![\w.])(?:(?:->|\.|::)\s*)?\b([A-Z]\w*)\s*\(', code)
    return sorted({c for c in calls if c not in KEYWORDS and c not in local and c not in declared
                   and not re.match(r'Q[A-Z]', c)})


def main():
    readme, root = sys.argv[1], sys.argv[2]
    update = '--update' in sys.argv[3:]
    text = open(readme, encoding='utf-8').read().split('\n')
    declared = declared_names(root)
    found = failed = 0
    for i, line in enumerate(text):
        m = re.fullmatch(r'<!-- snippet: (\S+) (\S+) -->', line.strip())
        if not m:
            continue
        found += 1
        if i + 1 >= len(text) or not text[i + 1].startswith('```'):
            print(f'{readme}:{i + 1}: a snippet mark must stand right above a code block')
            failed += 1
            continue
        end = next((j for j in range(i + 2, len(text)) if text[j].startswith('```')), None)
        if end is None:
            print(f'{readme}:{i + 1}: the code block does not end')
            failed += 1
            continue
        shown = text[i + 2:end]
        want = region(f'{root}/{m.group(1)}', m.group(2))
        if update and shown != want:
            text[i + 2:end] = want
            open(readme, 'w', encoding='utf-8').write('\n'.join(text))
            return main()
        if shown != want:
            print(f'{readme}:{i + 3}: the block differs from {m.group(1)} [{m.group(2)}]')
            for a, b in zip(shown + [''] * len(want), want + [''] * len(shown)):
                if a != b:
                    print(f'  README:  {a!r}\n  example: {b!r}')
                    break
            failed += 1
        elif text[i + 1].startswith('```cpp'):
            missing = undeclared_calls(shown, declared)
            if missing:
                print(f'{readme}:{i + 3}: the block calls what no installed header declares: {", ".join(missing)}')
                failed += 1
    if found == 0:
        print(f'{readme}: no snippet marks found')
        return 1
    print(f'{found - failed} of {found} snippets match their examples')
    return 1 if failed else 0


sys.exit(main())
