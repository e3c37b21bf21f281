#!/usr/bin/env bash
# Each program's options and exit statuses are written once, in its man page: its --help and the
# Windows zip's README.txt must name the same options (with the same value), the same words for
# what an option takes (those the man page sets in bold in its description: lorom, hirom, ...)
# and the same statuses. Every man page in MAN_DIR is held so, and README.txt fits 79 columns.
#
# usage: options_statuses.sh MAN_DIR README_TXT NAME[=PROGRAM][:zip]...
#   NAME's man page is MAN_DIR/NAME.1; PROGRAM, where given, is run with --help (tavo has none);
#   :zip marks the programs the zip carries, each with its section in README_TXT.
set -u -o pipefail

if ! command -v python3 >/dev/null; then
    echo "SKIP: python3 is not installed, so the texts cannot be compared"
    exit 77
fi
man_dir=$1 readme=$2
shift 2
w=$(mktemp -d) || exit 1
trap 'rm -rf "$w"' EXIT
programs=()
for entry in "$@"; do
    name=${entry%%[=:]*}
    program=
    [[ $entry == *=* ]] && { program=${entry#*=}; program=${program%:zip}; }
    zip=0
    [[ $entry == *:zip ]] && zip=1
    if [ -n "$program" ]; then
        "$program" --help >"$w/$name.help" 2>&1 || { echo "FAIL: $name --help failed" >&2; exit 1; }
    fi
    programs+=("$name" "$zip")
done

python3 - "$man_dir" "$readme" "$w" "${programs[@]}" <<'EOF'
import os, re, sys

man_dir, readme, helps = sys.argv[1:4]
programs = dict(zip(sys.argv[4::2], (z == "1" for z in sys.argv[5::2])))

# An option's tag as each text writes it: "-o, --output FILE", "--flaky RATE[,SEED]  ...".
LONG = re.compile(r"--([a-z][a-z0-9-]*)")
SHORT = re.compile(r"(?:^|\s)-([A-Za-z])\b")
VALUE = re.compile(r"^[A-Z][A-Z0-9_]*(?:[,\[\]A-Z0-9_]*)$")

def option(tag):
    """(short, --long, VALUE) of an option's tag, or None when the tag names no option."""
    tag = tag.strip()
    if not tag.startswith("-"):
        return None
    long = LONG.search(tag)
    if not long:
        return None
    short = SHORT.search(tag[:long.start()])
    rest = tag[long.end():].replace("=", " ").split()
    value = rest[0] if rest and VALUE.match(rest[0]) else ""
    return ("-" + short.group(1) if short else "", "--" + long.group(1), value)

STATUS = re.compile(r"^\s*(\d+)\s\s+\S")

def plain_text(line):
    """A roff line as read: no macro, no font changes, no quotes, \\- as -."""
    line = re.sub(r"^\.[A-Z]+\s*", "", line)
    line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace('"', "")
    return line

PROGRAM_NAMES = re.compile(r"^(tavo|sfc-[a-z]+)$")

def bold_words(line):
    """The words a roff line sets in bold: all of .B, the odd arguments of .BR (the even ones of
    .RB), and \\fB...\\fR spans; neither options nor programs' names."""
    words = []
    macro = re.match(r"^\.(B|BR|RB)\s+(.*)$", line)
    if macro:
        parts = [p for p in re.findall(r'"[^"]*"|\S+', macro.group(2))]
        start = {"B": None, "BR": 0, "RB": 1}[macro.group(1)]
        chosen = parts if start is None else parts[start::2]
        words += [p.strip('"') for p in chosen]
    words += re.findall(r"\\fB(.*?)\\f[RP]", line)
    found = []
    for text in words:
        for word in text.replace("\\-", "-").split():
            word = word.strip(",.;:()")
            if word and not word.startswith("-") and not PROGRAM_NAMES.match(word):
                found.append(word)
    return found

def from_man(name):
    """Options, statuses, and each option's words in bold (what it takes), by its --long name."""
    options, statuses, values, section, after_tp, current = set(), set(), {}, "", False, None
    for line in open(os.path.join(man_dir, name + ".1"), encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".SH"):
            section, after_tp, current = plain_text(line).strip(), False, None
            continue
        if line.startswith(".TP") or line.startswith(".PP"):
            after_tp, current = line.startswith(".TP"), None
            continue
        if after_tp and section == "OPTIONS":
            found = option(plain_text(line))
            if found:
                options.add(found)
                current = found[1]
                values.setdefault(current, [])
        elif after_tp and section == "EXIT STATUS":
            text = plain_text(line).strip()
            if text.isdigit():
                statuses.add(int(text))
        elif current and section == "OPTIONS":
            values[current] += [w for w in bold_words(line) if w not in values[current]]
        after_tp = False
    return options, statuses, values

def descriptions(lines):
    """Each option's text, by its --long name, as --help and README.txt write it: its line and
    the lines under it indented further, up to the next option."""
    texts, current, indent = {}, None, 0
    for line in lines:
        stripped = line.lstrip()
        found = option(line) if line.startswith("  ") and stripped.startswith("-") else None
        if found:
            current, indent = found[1], len(line) - len(stripped)
            texts[current] = texts.get(current, "") + " " + line
        elif current and line.strip() and len(line) - len(stripped) > indent:
            texts[current] += " " + line
        else:
            current = None
    return texts

def from_lines(lines):
    """Options (indented lines that open with a dash) and the statuses listed, one a line, after
    a line that opens with "Exit status", as --help and README.txt write them."""
    options, statuses, in_statuses = set(), set(), False
    for line in lines:
        if line.startswith("Exit status"):
            in_statuses = True
            continue
        if in_statuses:
            match = STATUS.match(line)
            if match:
                statuses.add(int(match.group(1)))
                continue
            if not line.startswith(" ") or not line.strip():
                in_statuses = False
        if line.startswith("  "):
            found = option(line)
            if found:
                options.add(found)
    return options, statuses

def readme_sections():
    """README.txt's lines per program: a section opens with "NAME.exe: ..." over a dashed line."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    sections, current = {}, None
    for i, line in enumerate(lines):
        if i + 1 < len(lines) and re.fullmatch(r"-{3,}", lines[i + 1]):
            match = re.match(r"([a-z][a-z0-9-]*)\.exe:", line)
            current = match.group(1) if match else None
            if current:
                sections[current] = []
            continue
        if current:
            sections[current].append(line)
    return sections

def shown(items):
    return ", ".join(sorted(" ".join(x for x in item if x) if isinstance(item, tuple) else str(item)
                            for item in items)) or "none"

failures = 0
sections = readme_sections()
for name in sorted(set(sections) - {n for n, z in programs.items() if z}):
    print(f"README.txt has a section for {name}.exe, which the zip does not carry", file=sys.stderr)
    failures += 1
for page in sorted(os.listdir(man_dir)):
    if page.endswith(".1") and page[:-2] not in programs:
        print(f"{page} is in {man_dir}, but its program is not held to it", file=sys.stderr)
        failures += 1
for number, line in enumerate(open(readme, encoding="utf-8").read().splitlines(), 1):
    if len(line) > 79:
        print(f"README.txt line {number} is {len(line)} columns, beyond 79: {line}", file=sys.stderr)
        failures += 1
for name, in_zip in programs.items():
    man_options, man_statuses, man_values = from_man(name)
    texts = {}
    sources = {"man page": (man_options, man_statuses)}
    help_path = os.path.join(helps, name + ".help")
    if os.path.exists(help_path):
        lines = open(help_path, encoding="utf-8").read().splitlines()
        sources["--help"] = from_lines(lines)
        texts["--help"] = descriptions(lines)
    if in_zip:
        if name not in sections:
            print(f"README.txt has no section for {name}.exe", file=sys.stderr)
            failures += 1
            continue
        sources["README.txt"] = from_lines(sections[name])
        texts["README.txt"] = descriptions(sections[name])
    for source, described in texts.items():
        for long, words in sorted(man_values.items()):
            text = described.get(long, "")
            missing = [w for w in words if not re.search(r"(?<![\w-])" + re.escape(w) + r"(?![\w-])", text)]
            if text and missing:
                print(f"{name}: {source} does not say {long} takes {', '.join(missing)}, as the man page "
                      f"does", file=sys.stderr)
                failures += 1
    if not man_statuses:
        print(f"{name}: the man page lists no exit status", file=sys.stderr)
        failures += 1
    for source, (options, statuses) in sources.items():
        for what, theirs, ours in (("options", options, man_options),
                                   ("exit statuses", statuses, man_statuses)):
            if theirs != ours:
                print(f"{name}: {source} and the man page disagree on the {what}:\n"
                      f"  only in {source}: {shown(theirs - ours)}\n"
                      f"  only in the man page: {shown(ours - theirs)}", file=sys.stderr)
                failures += 1
if failures:
    print(f"FAIL: {failures} disagreements between the man pages, --help and README.txt",
          file=sys.stderr)
    sys.exit(1)
print("PASS: " + ", ".join(programs) + ": --help, the man page and README.txt agree")
EOF
