# Writes the reference of the exported names: for each list LIST.txt, a header OUT/LIST.h that
# declares each of its names again, spelled out as the compiler reads it after the macros, with the
# header line that explains it. So grep, tags and editors find every name beside its prototype, and
# a compiler that reads both checks that the two declarations agree.
#
#   awk -v root=INCLUDE_DIR -v out=OUT -f reference.awk PREPROCESSED LIST.txt...
#
# PREPROCESSED is the C preprocessor's output, with its line markers, for a file that includes every
# public header. A name that no header declares stops the build.

# Declarations at file level end at a semicolon, or at the brace that closes a function's body.
function scan(text, at, c) {
  for (at = 1; at <= length(text); ++at) {
    c = substr(text, at, 1)
    if (quote) {
      if (c == "\\") ++at
      else if (c == quote) quote = ""
      continue
    }
    if (c == "\"" || c == "'") quote = c
    if (depth == 0 && statement ~ /^[ \t]*$/ && c !~ /[ \t]/) origin = where
    if (c == "{") {
      if (depth++ == 0) body_follows = statement ~ /\)[ \t]*$/
      braced = 1
    } else if (c == "}") {
      if (--depth == 0 && body_follows) statement = braced = ""
    } else if (c == ";" && depth == 0) {
      if (!braced) declaration(statement)
      statement = ""
      braced = 0
    } else if (depth == 0) {
      statement = statement c
    }
  }
  if (depth == 0) statement = statement " "
}

# The declarators of one statement, split at the commas outside parentheses.
function declarators(text, parts, n, at, c, level, from) {
  n = 0
  level = 0
  from = 1
  for (at = 1; at <= length(text); ++at) {
    c = substr(text, at, 1)
    if (c == "(" || c == "[") ++level
    else if (c == ")" || c == "]") --level
    else if (c == "," && level == 0) {
      parts[++n] = substr(text, from, at - from)
      from = at + 1
    }
  }
  parts[++n] = substr(text, from)
  return n
}

function trim(text) {
  gsub(/^[ \t]+|[ \t]+$/, "", text)
  return text
}

# One space between words, none inside brackets, and the stars of a pointer on its type.
function tidy(text, head) {
  gsub(/[ \t]+/, " ", text)
  gsub(/\( /, "(", text)
  gsub(/ \)/, ")", text)
  gsub(/ ,/, ",", text)
  gsub(/,/, ", ", text)
  gsub(/,  /, ", ", text)
  while (match(text, /[A-Za-z0-9_*] \*/)) text = substr(text, 1, RSTART) substr(text, RSTART + 2)
  while (match(text, /[A-Za-z0-9_]\*+[A-Za-z_]/)) {
    head = substr(text, 1, RSTART + RLENGTH - 2)
    text = head " " substr(text, RSTART + RLENGTH - 1)
  }
  while (match(text, /[A-Za-z0-9_] \([^*]/)) text = substr(text, 1, RSTART) substr(text, RSTART + 2)
  return trim(text)
}

function remember(name, prototype) {
  # A name that a family's header declares is explained there, rather than among the imports.
  if (name in prototypes && origins[name] !~ /^qel\/core\//) return
  prototypes[name] = prototype
  origins[name] = origin
}

function declaration(text, parts, n, i, specifiers, first, name, rest, type) {
  text = tidy(text)
  if (text ~ /^(static_assert|_Static_assert)/) return
  if (text ~ /^typedef /) {
    # A function type: typedef RESULT NAME(PARAMETERS).
    if (match(text, /^typedef [^(]*[A-Za-z0-9_]\(/)) {
      rest = substr(text, RLENGTH)
      first = substr(text, 9, RLENGTH - 9)
      match(first, /[A-Za-z_][A-Za-z0-9_]*$/)
      name = substr(first, RSTART)
      results[name] = trim(substr(first, 1, RSTART - 1))
      parameters[name] = rest
    }
    return
  }
  n = declarators(text, parts)
  first = parts[1]
  if (match(first, /[A-Za-z_][A-Za-z0-9_]*\(/)) {
    specifiers = trim(substr(first, 1, RSTART - 1))
    parts[1] = substr(first, RSTART)
  } else if (match(first, /[*]*[A-Za-z_][A-Za-z0-9_]*$/)) {
    specifiers = trim(substr(first, 1, RSTART - 1))
    parts[1] = substr(first, RSTART)
  } else {
    return
  }
  sub(/^extern /, "", specifiers)
  type = specifiers
  sub(/^(const )?/, "", type)
  for (i = 1; i <= n; ++i) {
    rest = trim(parts[i])
    name = rest
    sub(/^[*]*/, "", name)
    sub(/[^A-Za-z0-9_].*/, "", name)
    if (rest ~ /\(/) remember(name, tidy(specifiers " " rest))
    else if (rest == name && type in results)
      remember(name, tidy(results[type] " " name parameters[type]))
  }
}

FILENAME == ARGV[1] {
  if ($0 ~ /^# [0-9]+ "/) {
    line = $2
    file = $3
    gsub(/"/, "", file)
    public = index(file, root "/qel/") == 1
    header = substr(file, length(root) + 2)
    next
  }
  where = header ":" line++
  if (!public || $0 ~ /^[ \t]*#/) next
  scan($0)
  next
}

# The lists of names.
FNR == 1 {
  list = FILENAME
  sub(/.*\//, "", list)
  sub(/\.txt$/, "", list)
  lists[++list_count] = list
}
$0 != "" {
  if (!($0 in prototypes)) {
    printf "%s: no header declares %s\n", FILENAME, $0 > "/dev/stderr"
    failed = 1
  }
  names[list, ++counts[list]] = $0
  split(origins[$0], source, ":")
  if (!((list, source[1]) in sources)) {
    sources[list, source[1]] = 1
    includes[list] = includes[list] "#include \"" source[1] "\"\n"
  }
}

END {
  if (failed) exit 1
  for (l = 1; l <= list_count; ++l) {
    list = lists[l]
    path = out "/" list ".h"
    printf "/* The exported names of the list %s.txt, each with its prototype as the\n", list > path
    printf " * compiler reads it and the header line that explains it. Made from the\n" > path
    printf " * headers when the library is built. */\n" > path
    printf "#pragma once\n\n%s\nQEL_BEGIN_C\n\n", includes[list] > path
    for (i = 1; i <= counts[list]; ++i) {
      name = names[list, i]
      printf "%s; /* %s */\n", prototypes[name], origins[name] > path
    }
    printf "\nQEL_END_C\n" > path
    close(path)
  }
}
