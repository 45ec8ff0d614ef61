"""Holds the rooms of tools/ to the table in tools/README.md ("The rooms"),
whose rows go from the lowest room up, each using only rows above it: each
room's files include only headers of their own room and of the rooms its
row says it may use, by their folder ("io/files.hpp"); no room includes
tools/cli/; each room's targets link only the targets of those rooms; and no
file of tools/ includes a file that, directly or through others, includes it
back (a file and its header, x.cpp and x.hpp, count as one).

    python3 rooms.py TOOLS_DIR [ROOM:TARGET:LINK,LINK,... ...]

The ROOM:TARGET:LINKS arguments are the build's targets of each room with
what they link (tests/tools/CMakeLists.txt passes them). Prints every fault
and exits 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".cpp", ".hpp", ".h")


def table(readme):
    """{room: set of rooms it may use}, from the rows of the table whose
    first cell is a room folder (`io/`)."""
    rooms = {}
    for line in open(readme, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not re.fullmatch(r"`[a-z_]+/`", cells[0]):
            continue
        uses = set(re.findall(r"`([a-z_]+)/`", cells[-1]))
        rooms[cells[0].strip("`/")] = uses
    return rooms


def sources(tools):
    """(room, path relative to tools/) of every source file of tools/."""
    for room in sorted(os.listdir(tools)):
        folder = os.path.join(tools, room)
        if not os.path.isdir(folder):
            continue
        for directory, folders, files in os.walk(folder):
            folders.sort()
            for name in sorted(files):
                if name.endswith(SOURCES):
                    yield room, os.path.relpath(os.path.join(directory, name), tools).replace(os.sep, "/")


def unit(path):
    """What a file belongs to: its path without the extension."""
    return os.path.splitext(path)[0]


def cycle(graph):
    """A loop of the graph {node: set of nodes} as a list of nodes, or None."""
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for other in sorted(graph.get(node, ())):
            if state.get(other) == "open":
                return stack[stack.index(other):] + [other]
            if other not in state:
                found = visit(other)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main(tools, targets):
    readme = os.path.join(tools, "README.md")
    rooms = table(readme)
    faults = []
    if not rooms:
        faults.append(f"{readme}: no table of rooms (rows beginning with a room folder such as `io/`)")
    present = {room for room, _ in sources(tools)}
    for room in sorted(present - set(rooms)):
        faults.append(f"tools/{room}/ is no room of the table in tools/README.md")
    order = list(rooms)
    for room, uses in rooms.items():
        for used in sorted(uses):
            if used not in rooms:
                if used != "include":
                    faults.append(f"tools/README.md: {room}/ may use {used}/, which is no room")
            elif order.index(used) >= order.index(room):
                faults.append(f"tools/README.md: {room}/ may use {used}/, which is not a row above it")

    names = {}  # bare file name -> the rooms that have it, for includes without their folder
    for room, path in sources(tools):
        names.setdefault(os.path.basename(path), set()).add(room)

    graph = {}
    for room, path in sources(tools):
        text = open(os.path.join(tools, path), encoding="utf-8").read()
        for included in INCLUDE.findall(text):
            line = text[: text.index(f'"{included}"')].count("\n") + 1
            where = f"tools/{path}:{line}"
            folder = included.split("/", 1)[0] if "/" in included else None
            if folder is None:
                if included in names:
                    faults.append(f'{where}: #include "{included}": name it by its room ("{sorted(names[included])[0]}/{included}")')
                continue
            if folder not in present:
                continue  # the core (include/, src/) or a library's header
            if not os.path.isfile(os.path.join(tools, included)):
                faults.append(f'{where}: #include "{included}": no such file in tools/')
                continue
            if folder != room:
                if folder == "cli":
                    faults.append(f'{where}: #include "{included}": nothing includes tools/cli/ but the command itself')
                elif folder not in rooms.get(room, set()):
                    faults.append(f'{where}: #include "{included}": {room}/ may not use {folder}/ '
                                  f"(it may use: {', '.join(sorted(rooms.get(room, set()))) or 'no room'})")
            if unit(included) != unit(path):
                graph.setdefault(unit(path), set()).add(unit(included))

    loop = cycle(graph)
    if loop:
        faults.append("a loop among the files of tools/: " + " -> ".join(loop))

    target_room = {}
    for entry in targets:
        room, target, _ = entry.split(":", 2)
        target_room[target] = room
    for entry in targets:
        room, target, links = entry.split(":", 2)
        for link in filter(None, links.split(",")):
            used = target_room.get(link)
            if used and used != room and used not in rooms.get(room, set()):
                faults.append(f"{target} (tools/{room}/) links {link} of {used}/, which {room}/ may not use")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
