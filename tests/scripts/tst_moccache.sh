#!/bin/bash
# The moc wrapper's cache: usage: tst_moccache.sh <cmake/vx-moc.py.in> <moc>
# Checks that a cached output is what moc writes, for this folder and for a clone at another
# path, that a change to any file moc read runs moc again, that a build folder placed elsewhere
# beside its sources does not take another's entry, and that a damaged entry is not used.
set -u
template="$1"
real_moc="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# moc as the wrapper sees it: counts its runs and records its arguments.
cat > "$work/moc" <<EOF
#!/bin/bash
echo run >> "$work/moc-runs"
printf '%s\n' "\$@" > "$work/moc-args"
exec "$real_moc" "\$@"
EOF
chmod +x "$work/moc"
runs() { [[ -f "$work/moc-runs" ]] && wc -l < "$work/moc-runs" || echo 0; }

export VX_MOC_CACHE_DIR="$work/cache"

# A source folder with a header moc reads for a macro, and the wrapper configured for it.
make_tree() {
  local src="$1" bin="$2"
  mkdir -p "$src/gadget" "$bin"
  cat > "$src/gadget/name.h" <<'EOF'
#define GADGET_NAME "first"
EOF
  cat > "$src/gadget/gadget.h" <<'EOF'
#include <QObject>
#include "gadget/name.h"
class Gadget : public QObject {
    Q_OBJECT
    Q_CLASSINFO("name", GADGET_NAME)
public:
    Q_INVOKABLE void ring();
signals:
    void rang(int times);
};
EOF
  configure "$src" "$bin"
}

# The wrapper written into a build folder by configure_file, as the build writes it.
configure() {
  local src="$1" bin="$2"
  mkdir -p "$bin"
  printf 'set(VX_QT_MOC "%s")\nset(PROJECT_SOURCE_DIR "%s")\nset(PROJECT_BINARY_DIR "%s")\n' \
    "$work/moc" "$src" "$bin" > "$work/configure.cmake"
  printf 'configure_file("%s" "%s" @ONLY)\n' "$template" "$bin/vx-moc.py" >> "$work/configure.cmake"
  cmake -P "$work/configure.cmake" || fail "configure_file failed"
  chmod +x "$bin/vx-moc.py"
}

# Runs the wrapper of a tree as AUTOMOC does; the output goes to <bin>/out/moc_gadget.cpp.
wrap() {
  local src="$1" bin="$2"
  mkdir -p "$bin/out"
  rm -f "$bin/out/moc_gadget.cpp" "$bin/out/moc_gadget.cpp.d"
  "$bin/vx-moc.py" -DQT_CORE_LIB "-I$src" -I/usr/include/x86_64-linux-gnu/qt5 \
    -I/usr/include/x86_64-linux-gnu/qt5/QtCore -I/usr/include -I/usr/include/c++/12 \
    --output-dep-file -o "$bin/out/moc_gadget.cpp" "$src/gadget/gadget.h"
}

# What moc itself writes for the same tree, beside the wrapper's output.
plain() {
  local src="$1" bin="$2"
  mkdir -p "$bin/plain"
  "$real_moc" -DQT_CORE_LIB "-I$src" -I/usr/include/x86_64-linux-gnu/qt5 \
    -I/usr/include/x86_64-linux-gnu/qt5/QtCore --output-dep-file -o "$bin/plain/moc_gadget.cpp" \
    "$src/gadget/gadget.h"
  # The dependency file names its own output first.
  sed -i "s|$bin/plain/|$bin/out/|" "$bin/plain/moc_gadget.cpp.d"
}

same_as_moc() {
  local src="$1" bin="$2" what="$3"
  plain "$src" "$bin"
  cmp -s "$bin/out/moc_gadget.cpp" "$bin/plain/moc_gadget.cpp" || fail "$what: output differs from moc's"
  cmp -s "$bin/out/moc_gadget.cpp.d" "$bin/plain/moc_gadget.cpp.d" || fail "$what: dependency file differs from moc's"
}

one="$work/one/src"
make_tree "$one" "$one/build"

wrap "$one" "$one/build" || fail "first run failed"
[[ "$(runs)" == 1 ]] || fail "first run: moc ran $(runs) times"
grep -qx -- "-I/usr/include" "$work/moc-args" && fail "the system's include folder reached moc"
grep -qx -- "-I$one" "$work/moc-args" || fail "the source folder's include did not reach moc"
same_as_moc "$one" "$one/build" "first run"

wrap "$one" "$one/build" || fail "second run failed"
[[ "$(runs)" == 1 ]] || fail "second run: moc ran again"
same_as_moc "$one" "$one/build" "second run"

# A clone at another path, its build folder at the same place beside its sources.
two="$work/elsewhere/two/src"
make_tree "$two" "$two/build"
wrap "$two" "$two/build" || fail "clone failed"
[[ "$(runs)" == 1 ]] || fail "clone: moc ran again"
same_as_moc "$two" "$two/build" "clone"
grep -q "$two/gadget/name.h" "$two/build/out/moc_gadget.cpp.d" || fail "clone: dependencies name the first tree"

# A change to a header moc read only through an include.
sed -i 's/"first"/"second"/' "$two/gadget/name.h"
wrap "$two" "$two/build" || fail "changed include failed"
[[ "$(runs)" == 2 ]] || fail "changed include: moc did not run"
grep -q '"second"' "$two/build/out/moc_gadget.cpp" || fail "changed include: old output"
same_as_moc "$two" "$two/build" "changed include"
# The first tree still has its own.
wrap "$one" "$one/build"
[[ "$(runs)" == 2 ]] || fail "first tree after the change: moc ran again"
grep -q '"first"' "$one/build/out/moc_gadget.cpp" || fail "first tree after the change: other tree's output"

# A build folder outside the sources: the output's relative include differs.
configure "$one" "$work/outside-build"
wrap "$one" "$work/outside-build"
[[ "$(runs)" == 3 ]] || fail "build folder elsewhere: took the entry of another place"
same_as_moc "$one" "$work/outside-build" "build folder elsewhere"

# A damaged entry is not used.
for f in "$work"/cache/*/*/*/output; do : > "$f"; done
for f in "$work"/cache/*/*/*/files; do echo "0000 $one/gadget/gadget.h" > "$f"; done
wrap "$one" "$one/build" || fail "damaged entry: failed"
[[ "$(runs)" == 4 ]] || fail "damaged entry: used"
same_as_moc "$one" "$one/build" "damaged entry"

# Without the cache moc always runs; a header moc refuses still fails the build.
VX_MOC_CACHE=0 wrap "$one" "$one/build"
[[ "$(runs)" == 5 ]] || fail "cache off: moc did not run"
printf '#include <QObject>\nclass Broken : public QObject {\n    Q_OBJECT\n    Q_PROPERTY(int x READ)\n};\n' \
  > "$one/gadget/gadget.h"
if wrap "$one" "$one/build" 2> /dev/null; then fail "a header moc refuses passed"; fi
if wrap "$one" "$one/build" 2> /dev/null; then fail "a header moc refuses passed the second time"; fi
[[ "$(runs)" == 7 ]] || fail "a refused header: $(runs) runs"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "moc cache: all checks passed"
