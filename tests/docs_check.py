#!/usr/bin/env python3
"""The docs agree with the programs where they state facts the programs know.

  docs_check.py --source DIR --tarnwel TARNWEL [--plot TARNWEL_PLOT]

1. Options: the options in each program's --help, in the OPTIONS of its manual page, and
   (for tarnwel) in the README's option table are the same.
2. Exit statuses: the statuses of the guide's short table and of each manual page's EXIT
   STATUS are the same, those of both programs are the list of src/platform/exit_status.h,
   and every message of the guide's table has one of them.
3. Messages: every message of the guide's table is made by the sources: its fixed pieces,
   between the <placeholders>, are found among the string literals of src/, plot/ and
   python/, joined only where one literal ends and the next begins.
4. Runs: a few runs of the built programs (a refused command line, missing or bad input, a
   fault, warnings) write only lines of the guide's table to the error output, and exit with
   the status the table gives them.
5. Both manual pages render with groff -ww without a warning.
6. No section of a manual page carries the text of its SEE ALSO.
7. The README's rows (i = 0, S-1, 2S-1, ...; the state after step N in no row) are those of
   a run, the banner's reference is quoted as it prints it, and the references cited by
   year, journal, volume and page are CITATION.cff's, to which "How to cite" points.
8. The links between README.md, docs/guide.md and docs/design.md lead to a file and heading.
Prints every disagreement and exits 1 if there is one.
"""
import argparse
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tokenize

problems = []


def problem(text):
    problems.append(text)


# ---- reading the docs ----------------------------------------------------------------------

def section(text, start_pattern):
    """The lines of a markdown section from its heading to the next heading of its level."""
    lines = text.splitlines()
    for k, line in enumerate(lines):
        if re.match(start_pattern, line):
            level = len(line) - len(line.lstrip('#'))
            body = []
            for rest in lines[k + 1:]:
                m = re.match(r'^(#+) ', rest)
                if m and len(m.group(1)) <= level:
                    break
                body.append(rest)
            return body
    return []


def table_rows(lines, header_start):
    """The rows (lists of cells) of the markdown table whose header begins with header_start."""
    rows, inside = [], False
    for line in lines:
        if line.startswith(header_start):
            inside = True
            continue
        if inside:
            if not line.startswith('|'):
                break
            if re.match(r'^\|[-\s|]+\|$', line):
                continue
            cells = [c.strip().replace('\\|', '|')
                     for c in re.split(r'(?<!\\)\|', line.strip()[1:-1])]
            rows.append(cells)
    return rows


def code_text(cell):
    """The text of the first `code span` of a cell."""
    m = re.search(r'`([^`]+)`', cell)
    return m.group(1) if m else None


def option_tokens(text):
    return set(re.findall(r'(?<![\w-])(--?[A-Za-z][\w-]*)', text))


def man_unescape(line):
    line = re.sub(r'\\f[BIRP]|\\f\(..|\\c|\\&', '', line)
    line = line.replace('\\-', '-').replace('\\(aq', "'").replace('\\(dq', '"')
    line = re.sub(r'^\.(B|I|BR|RB|BI|IB|IR|RI|TP|TQ)\b\s*', '', line)
    return line.replace('"', '')


def man_section(page_text, name):
    lines, out, inside = page_text.splitlines(), [], False
    for line in lines:
        if line.startswith('.SH'):
            inside = line.split(None, 1)[1].strip('"') == name if ' ' in line else False
            continue
        if inside:
            out.append(line)
    return out


def man_tags(page_text, name):
    """The tag lines of the .TP/.TQ items of a manual page's section."""
    lines, tags = man_section(page_text, name), []
    for k, line in enumerate(lines):
        if line.startswith(('.TP', '.TQ')) and k + 1 < len(lines):
            tags.append(man_unescape(lines[k + 1]).strip())
    return tags


def normal_status(text):
    text = re.sub(r'\s+', '', text)
    return text if re.fullmatch(r'\d+|128\+n', text) else None


# ---- the sources' string literals ----------------------------------------------------------

PRINTF = re.compile(r'%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|L|z|j|t)?[diouxXeEfgGcsp]')


def cpp_literals(text):
    """The string and character literals of a C++ source, adjacent strings joined."""
    out, k, n = [], 0, len(text)
    pending = None   # the string being joined, while only blanks and comments follow it
    def flush():
        nonlocal pending
        if pending is not None:
            out.append(pending)
            pending = None
    while k < n:
        c = text[k]
        if text.startswith('//', k):
            k = text.find('\n', k)
            k = n if k < 0 else k
        elif text.startswith('/*', k):
            k = text.find('*/', k + 2)
            k = n if k < 0 else k + 2
        elif c in ' \t\r\n':
            k += 1
        elif c == 'R' and k + 1 < n and text[k + 1] == '"':
            m = re.match(r'R"([^(]*)\(', text[k:])
            end = text.find(')' + m.group(1) + '"', k)
            body = text[k + len(m.group(0)):end]
            pending = (pending or '') + body
            k = end + len(m.group(1)) + 2
        elif c == '"':
            j, body = k + 1, []
            while j < n and text[j] != '"':
                if text[j] == '\\':
                    body.append(text[j:j + 2] if text[j + 1] != 'u' else text[j:j + 6])
                    j += len(body[-1])
                else:
                    body.append(text[j])
                    j += 1
            raw = ''.join(body)
            try:
                value = raw.encode('latin-1', 'backslashreplace').decode('unicode_escape')
            except UnicodeDecodeError:
                value = raw
            pending = (pending or '') + value
            k = j + 1
        elif c == "'" and not (k > 0 and text[k - 1].isalnum()):
            flush()
            j = text.find("'", k + 1 if text[k + 1] != '\\' else k + 3)
            out.append(text[k + 1:j].encode('latin-1', 'backslashreplace').decode('unicode_escape'))
            k = j + 1
        else:
            flush()
            m = re.match(r'\w+|.', text[k:], re.S)
            k += len(m.group(0))
    flush()
    return out


def python_literals(text):
    out = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type == tokenize.STRING:
                m = re.match(r'([a-zA-Z]*)(\'\'\'|"""|\'|")(.*)\2$', tok.string, re.S)
                if m:
                    body = m.group(3)
                    if 'f' in m.group(1).lower():
                        out.extend(re.split(r'\{[^}]*\}', body))
                    else:
                        out.append(body)
    except (tokenize.TokenError, SyntaxError):
        pass
    return out


def literal_corpus(source):
    literals = []
    for folder in ('src', 'plot', 'python'):
        for root, _, files in os.walk(os.path.join(source, folder)):
            for name in files:
                path = os.path.join(root, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                if name.endswith(('.cpp', '.h', '.cc', '.hpp')):
                    literals += cpp_literals(text)
                elif name.endswith(('.py', '.pyi')):
                    literals += python_literals(text)
    pieces = []
    for lit in literals:
        # A printf conversion is a place where other text goes in, like a literal's end.
        pieces += [p.replace('%%', '%') for p in PRINTF.split(lit) if p is not None]
    return '\0' + '\0'.join(pieces) + '\0'


def found_in(corpus, piece):
    """piece is a literal's tail, then whole literals, then a literal's head (or within one)."""
    if piece in corpus:
        return True
    n = len(piece)
    reach = [False] * (n + 1)
    for j in range(1, n):
        reach[j] = (piece[:j] + '\0') in corpus
    for i in range(1, n):
        if not reach[i]:
            continue
        if ('\0' + piece[i:]) in corpus:
            return True
        for j in range(i + 1, n):
            if not reach[j] and ('\0' + piece[i:j] + '\0') in corpus:
                reach[j] = True
    return False


PLACEHOLDER = re.compile(r'<[^<>]+>')


def message_pattern(message):
    parts = PLACEHOLDER.split(message)
    return re.compile('.*?'.join(re.escape(p) for p in parts) + r'\Z', re.S)


# ---- the checks ----------------------------------------------------------------------------

def check_options(name, help_text, page_text, readme_options=None):
    helped = set()
    for line in help_text.splitlines():
        if re.match(r'^\s+-', line):
            helped |= option_tokens(re.split(r'\s{2,}', line.strip())[0])
    manned = set()
    for tag in man_tags(page_text, 'OPTIONS'):
        manned |= option_tokens(tag)
    sources = [('--help', helped), ('man page OPTIONS', manned)]
    if readme_options is not None:
        sources.append(('README option table', readme_options))
    every = set().union(*(s for _, s in sources))
    for label, options in sources:
        for missing in sorted(every - options):
            problem(f'{name}: option {missing} is not in its {label}')


def run_tarnwel(exe, record, args=()):
    """tarnwel on the record in a fresh folder: (standard output, the table's rows)."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, 'tarnwel.in'), 'w') as f:
            f.write(record)
        done = subprocess.run([exe] + list(args), cwd=work, capture_output=True, timeout=60)
        try:
            with open(os.path.join(work, 'tarnwel.out'), 'rb') as f:
                rows = f.read().decode('ascii', 'replace').split('\r\n')[:-1]
        except OSError:
            rows = []
    return done.stdout.decode('utf-8', 'replace'), rows


def check_readme_rows(src, readme, exe):
    """The README's rows at i = 0, S-1, 2S-1, ... and the state after step N in no row."""
    example = open(os.path.join(src, 'examples', 'tarnwel.in')).read().split()
    m = re.search(r"the example's `(\d+) (\d+)` gives i = ([\d, ]+)…, (\d+)\)", readme)
    if not m:
        problem("README.md: the example's rows (\"the example's `N S` gives i = 0, ...\") "
                'are not said')
    elif [m.group(1), m.group(2)] != example[5:7]:
        problem(f'README.md: the example is N S = {m.group(1)} {m.group(2)}, examples/tarnwel.in '
                f'has {" ".join(example[5:7])}')
    else:
        _, rows = run_tarnwel(exe, ' '.join(example) + '\n')
        said = [int(v) for v in m.group(3).replace(' ', '').split(',') if v]
        said.append(int(m.group(4)))
        made = [int(r.split()[0]) for r in rows[:len(said) - 1] + rows[-1:]]
        if said != made:
            problem(f"README.md: the example's rows are at i = {said}, the table's at {made}")
    m = re.search(r'for the state after step (\d+), `N = (\d+), S = (\d+)`', readme)
    if not m:
        problem('README.md: the run that has the state after the last step in a row is not said')
    else:
        record = ' '.join(example[:5] + [m.group(2), m.group(3)]) + '\n'
        _, rows = run_tarnwel(exe, record)
        last = int(rows[-1].split()[0]) if rows else None
        if last != int(m.group(1)):
            problem(f'README.md: N = {m.group(2)}, S = {m.group(3)} ends at the row i = {last}, '
                    f'not {m.group(1)}')


def check_references(src, readme, exe):
    """The banner's reference quoted as it prints it; the README's (year, journal volume, page)
    references in CITATION.cff; a How to cite section that points to it."""
    example = open(os.path.join(src, 'examples', 'tarnwel.in')).read()
    banner, _ = run_tarnwel(exe, example)
    model_line = next((l for l in banner.splitlines() if l.startswith('Galactic model:')), '')
    quoted = re.search(r'the banner cites \("([^"]+)"\)', readme.replace('\n', ' '))
    if not quoted or quoted.group(1) not in model_line:
        problem(f'README.md: the banner\'s reference is not quoted as it prints it: '
                f'{model_line!r}')
    try:
        cff = open(os.path.join(src, 'CITATION.cff'), encoding='utf-8').read()
    except OSError:
        cff = ''
        problem('CITATION.cff is missing')
    entries = {(int(y), int(v), int(p)) for v, p, y in
               re.findall(r'volume: (\d+)\s+start: (\d+)\s+year: (\d+)', cff)}
    cited = {(int(y), int(v), int(p)) for y, v, p in
             re.findall(r'(\d{4}), [A-Z][A-Za-z]* (\d+), (\d+)\)', readme.replace('\n', ' '))}
    if not cited:
        problem('README.md: no reference by year, journal, volume and page')
    for ref in sorted(cited - entries):
        problem(f'README.md: the reference {ref} (year, volume, page) is not in CITATION.cff')
    cite = '\n'.join(section(readme, r'^## How to cite'))
    if 'CITATION.cff' not in cite:
        problem('README.md: no "How to cite" section that points to CITATION.cff')


def slug(heading):
    """The anchor of a markdown heading, as the common renderers make it."""
    text = re.sub(r'[`*_]', '', heading.strip().lower())
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def check_links(src, doc):
    text = open(os.path.join(src, doc), encoding='utf-8').read()
    text = re.sub(r'```.*?```', '', text, flags=re.S)
    for target in re.findall(r'\]\(([^)\s]+)\)', text):
        if re.match(r'[a-z]+:', target):
            continue
        path, _, anchor = target.partition('#')
        where = os.path.normpath(os.path.join(src, os.path.dirname(doc), path)) if path \
            else os.path.join(src, doc)
        if not os.path.exists(where):
            problem(f'{doc}: the link {target} leads to no file')
        elif anchor and where.endswith('.md'):
            headings = re.findall(r'^#+ (.*)$', open(where, encoding='utf-8').read(), re.M)
            if anchor not in {slug(h) for h in headings}:
                problem(f'{doc}: the link {target} leads to no heading')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--source', required=True)
    ap.add_argument('--tarnwel', required=True)
    ap.add_argument('--plot')
    args = ap.parse_args()
    src = args.source
    read = lambda *p: open(os.path.join(src, *p), encoding='utf-8').read()
    readme, guide = read('README.md'), read('docs', 'guide.md')
    pages = {'tarnwel': read('man', 'tarnwel.1'), 'tarnwel-plot': read('man', 'tarnwel-plot.1')}
    programs = {'tarnwel': os.path.abspath(args.tarnwel)}
    if args.plot:
        programs['tarnwel-plot'] = os.path.abspath(args.plot)

    # 1. Options.
    readme_table = table_rows(section(readme, r'^## The command line'), '| option |')
    readme_options = set()
    for row in readme_table:
        readme_options |= option_tokens(' '.join(re.findall(r'`([^`]+)`', row[0])))
    for name, exe in programs.items():
        help_text = subprocess.run([exe, '--help'], capture_output=True, text=True,
                                   timeout=30).stdout
        check_options(name, help_text, pages[name],
                      readme_options if name == 'tarnwel' else None)

    # 2. Exit statuses.
    messages_section = section(guide, r'^## Messages and exit statuses')
    short = table_rows(messages_section, '| status |')
    messages = table_rows(messages_section, '| message |')
    if not short or not messages:
        problem('docs/guide.md: the message table or the status table is missing')
    short_statuses = {name: set() for name in pages}
    for row in short:
        status = normal_status(row[0])
        for name, cell in zip(('tarnwel', 'tarnwel-plot'), row[1:3]):
            if status and cell:
                short_statuses[name].add(status)
    enum_file = os.path.join(src, 'src', 'platform', 'exit_status.h')
    if os.path.exists(enum_file):
        values = re.findall(r'\bk\w+\s*=\s*(\d+)', open(enum_file).read())
        enum = {'128+n' if v == '128' else v for v in values}
        documented = short_statuses['tarnwel'] | short_statuses['tarnwel-plot']
        if enum != documented:
            problem(f'exit statuses in src/platform/exit_status.h {sorted(enum)}, in the '
                    f'guide {sorted(documented)}')
    for name, page in pages.items():
        manned = {normal_status(t) for t in man_tags(page, 'EXIT STATUS')} - {None}
        if manned != short_statuses[name]:
            problem(f'{name}: exit statuses in the man page {sorted(manned)}, in the guide '
                    f'{sorted(short_statuses[name])}')

    # 3. Messages.
    corpus = literal_corpus(src)
    table = []   # (program, message, status)
    for row in messages:
        message, status = code_text(row[0]), normal_status(row[2])
        if message is None or status is None or row[1] not in pages:
            problem(f'docs/guide.md: a message row that cannot be read: {row}')
            continue
        table.append((row[1], message, status))
        if status not in short_statuses[row[1]]:
            problem(f'docs/guide.md: {message!r} has status {status}, not in the short table')
        # A number standing alone may be computed (the 7 of "read 3 of 7 values").
        for piece in re.split(r'<[^<>]+>|(?<![\w.])\d+(?![\w.])', message):
            if piece and not found_in(corpus, piece):
                problem(f'docs/guide.md: {message!r}: the sources do not make {piece!r}')

    # 4. Runs: the error output is lines of the table, the status theirs.
    runs = [
        ('tarnwel', ['--help'], None),
        ('tarnwel', ['-x'], None),
        ('tarnwel', ['-o'], None),
        ('tarnwel', ['a.in', 'b.in'], None),
        ('tarnwel', [], None),
        ('tarnwel', [], 'x\n'),
        ('tarnwel', [], '8,0 0.5 10 -20 0.001 5 1\n'),
        ('tarnwel', [], '8 0.5 10 -20 0.001 5000.0 1\n'),
        ('tarnwel', [], '8 0.5 10 -20 0 05 012\n'),
        ('tarnwel', [], '8 0.5 10 -20 0.001 10 100\n'),
        ('tarnwel', [], '8 0.5 10 -20 0.001 5 0\n'),
        ('tarnwel', [], '0 0 10 -20 0.001 5 1\n'),
        ('tarnwel', [], '8 0.5 10 -20 0.001 5 -2\n'),
        ('tarnwel', ['-o', 'tarnwel.in'], '8 0.5 10 -20 0.001 5 1\n'),
        ('tarnwel', [], '8 0 1e150 0 1 20000 1\n'),
        ('tarnwel', [], '2e4932 0 0 0 0.001 5 1\n'),
        ('tarnwel-plot', ['--bogus'], None),
        ('tarnwel-plot', ['missing.out'], None),
        ('tarnwel-plot', [], ''),
    ]
    for name, argv, record in runs:
        if name not in programs:
            continue
        with tempfile.TemporaryDirectory() as work:
            if record is not None:
                target = 'tarnwel.out' if name == 'tarnwel-plot' else 'tarnwel.in'
                with open(os.path.join(work, target), 'w') as f:
                    f.write(record)
            done = subprocess.run([programs[name]] + argv, cwd=work, capture_output=True,
                                  timeout=30)
        status = str(done.returncode)
        lines = done.stderr.decode('utf-8', 'replace').replace('\r\n', '\n').splitlines()
        what = f'{name} {" ".join(argv)}' + (f' on {record.strip()!r}' if record else '')
        if status != '0' and not lines:
            problem(f'{what}: status {status} and no message')
        # The lines of a stop come in the order of the guide's table.
        places = []
        for line in lines if status == '3' else []:
            matching = [k for k, r in enumerate(table)
                        if r[0] == name and message_pattern(r[1]).match(line)]
            if matching:
                places.append((matching[0], line))
        for (k, line), (j, after) in zip(places, places[1:]):
            if j < k:
                problem(f'{what}: {after!r} comes after {line!r}; the guide\'s table has '
                        'them the other way round')
        for line in lines:
            rows = [r for r in table if r[0] == name and message_pattern(r[1]).match(line)]
            if not rows:
                problem(f'{what}: the message {line!r} is not in the guide\'s table')
            elif not any(s in (status, '0') for _, _, s in rows):
                problem(f'{what}: {line!r} with status {status}, the guide says '
                        f'{rows[0][2]}')
        if status not in short_statuses[name]:
            problem(f'{what}: status {status} is not in the guide')

    # 5. The manual pages render without a warning.
    if shutil.which('groff'):
        for name in pages:
            page = os.path.join(src, 'man', name + '.1')
            done = subprocess.run(['groff', '-ww', '-man', '-Tutf8', page],
                                  capture_output=True, text=True, timeout=30)
            if done.stderr.strip() or done.returncode != 0:
                problem(f'man/{name}.1: groff -ww: {done.stderr.strip()}')

    # 6. No section of a page carries the text of its SEE ALSO: a reference pasted into a
    #    sentence ("in the format that tarnwel(1); docs/guide.md in the sources. writes").
    for name, text in pages.items():
        lines = [line for line in man_section(text, 'SEE ALSO') if line.strip()]
        body = text[:text.rfind('.SH SEE ALSO')]
        for k in range(len(lines) - 1):
            pasted = lines[k] + '\n' + lines[k + 1]
            if pasted in body:
                problem(f'man/{name}.1: the SEE ALSO lines {lines[k]!r} and {lines[k + 1]!r} '
                        'stand in another section too')
                break

    # 7. The README's warnings on the rows and its references, against a run and CITATION.cff.
    check_readme_rows(src, readme, programs['tarnwel'])
    check_references(src, readme, programs['tarnwel'])

    # 8. The links between the docs (installed together under share/doc/tarnwel) lead to a
    #    file and a heading that exist.
    for doc in ('README.md', os.path.join('docs', 'guide.md'), os.path.join('docs', 'design.md')):
        check_links(src, doc)

    for p in problems:
        print('docs: ' + p)
    print(f'docs: {len(problems)} problem(s); {len(table)} messages, '
          f'{len(programs)} program(s) checked')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
