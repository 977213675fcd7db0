#!/usr/bin/env python3
"""Checks the front page and the subsystem pages.

  tools/check_docs.py [ROOT]      exit 0 when every relative link of README.md and docs/*.md names a
                                  file that exists, every subsystem folder has its page
                                  docs/<folder>.md and each row of the front page's subsystem table
                                  says in one short line what its folder is; else 1 with one line
                                  per fault
  tools/check_docs.py --self-test runs the checker on small trees of its own, one sound and one with
                                  each kind of fault, and fails unless it tells them apart
"""
import os
import re
import sys
import tempfile

# Inline links and images: [text](target) and ![text](target); the target ends at a space or ')'.
LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
# The front page's table says what each folder is; the detail is the folder's page.
TABLE_HEADING = '## Subsystems'
LONGEST_DESCRIPTION = 100


def table_faults(readme):
    """Rows of the README's subsystem table whose description is longer than one short line."""
    faults = []
    inside = False
    for number, line in enumerate(readme.splitlines(), 1):
        if line.startswith('## '):
            inside = line.strip() == TABLE_HEADING
            continue
        if not inside or not line.startswith('|') or set(line) <= set('|-: '):
            continue
        cells = [cell.strip() for cell in line.strip().strip('|').split('|')]
        if len(cells) < 2 or cells[0] == 'Folder':
            continue
        if len(cells[1]) > LONGEST_DESCRIPTION or '(in progress)' in cells[1]:
            faults.append(f'README.md:{number}: the row of {cells[0]} is longer than one line of what it is')
    return faults


def subsystem_folders(root):
    """The top folders of the engine's order (tools/check_folders.py) that exist in this tree."""
    sys.path.insert(0, os.path.join(root, 'tools'))
    try:
        import check_folders  # noqa: E402 (the order is kept in one place)
        levels = check_folders.LEVELS
    finally:
        sys.path.pop(0)
    folders = []
    for level in levels:
        for folder in level:
            top = folder.split('/')[0]
            if top not in folders and os.path.isdir(os.path.join(root, top)):
                folders.append(top)
    return folders


def check(root, folders=None):
    faults = []
    pages = [os.path.join(root, 'README.md')]
    docs = os.path.join(root, 'docs')
    if os.path.isdir(docs):
        pages += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith('.md'))
    for page in pages:
        if not os.path.isfile(page):
            faults.append(f'{os.path.relpath(page, root)}: missing')
            continue
        with open(page, encoding='utf-8') as text:
            for number, line in enumerate(text, 1):
                for target in LINK.findall(line):
                    if re.match(r'^[a-z][a-z0-9+.-]*:', target) or target.startswith('#'):
                        continue  # a web address or an anchor of the same page
                    path = target.split('#', 1)[0]
                    if not os.path.exists(os.path.normpath(os.path.join(os.path.dirname(page), path))):
                        faults.append(f'{os.path.relpath(page, root)}:{number}: broken link {target}')
    readme = os.path.join(root, 'README.md')
    if os.path.isfile(readme):
        with open(readme, encoding='utf-8') as text:
            faults += table_faults(text.read())
    for folder in (subsystem_folders(root) if folders is None else folders):
        if not os.path.isfile(os.path.join(docs, folder + '.md')):
            faults.append(f'{folder}/: no page docs/{folder}.md')
    return faults


def self_test():
    def tree(files):
        root = tempfile.mkdtemp(prefix='check-docs-')
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as out:
                out.write(text)
        os.makedirs(os.path.join(root, 'alpha'), exist_ok=True)
        return root

    sound = {'README.md': 'See [alpha](docs/alpha.md), ![p](docs/p.png) and [web](https://example.org).\n',
             'docs/alpha.md': '# Alpha\n[back](../README.md#top) and [self](#a)\n', 'docs/p.png': ''}
    cases = [
        ('sound tree', sound, 0),
        ('broken link on the front page', dict(sound, **{'README.md': '[x](docs/missing.md)\n'}), 1),
        ('broken link on a page', dict(sound, **{'docs/alpha.md': '![p](nothere.png)\n'}), 1),
        ('folder without its page', {'README.md': 'nothing\n', 'docs/other.md': ''}, 1),
        ('table rows of one line', dict(sound, **{'README.md': '## Subsystems\n| Folder | What |\n|---|---|\n'
                                                  '| `alpha/` | the first letter |\n## Other\n| x | ' + 'y' * 200 + ' |\n'}), 0),
        ('a table row of a paragraph', dict(sound, **{'README.md': '## Subsystems\n| Folder | What |\n|---|---|\n'
                                                      '| `alpha/` | ' + 'word ' * 30 + '|\n'}), 1),
        ('a table row still in progress', dict(sound, **{'README.md': '## Subsystems\n| `alpha/` | a (in progress) |\n'}), 1),
    ]
    failed = 0
    for name, files, expected in cases:
        faults = check(tree(files), folders=['alpha'])
        if len(faults) != expected:
            print(f'self-test {name}: expected {expected} faults, got {faults}')
            failed += 1
    print(f'check_docs self-test: {len(cases) - failed} passed, {failed} failed')
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
