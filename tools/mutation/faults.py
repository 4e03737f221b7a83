"""The faults tools/mutate makes by itself: a small C++ lexer and a fixed set of operators.

The code is clang-formatted, and the operators lean on that: a binary operator stands between
spaces (`a < b`, `a && b`), a template's brackets and a reference's `&&` touch their neighbours
(`std::vector<int>`, `auto&& x`). A fault that does not compile is dropped by the caller, so a
heuristic that takes a little too much costs a compile, never a wrong verdict.

Operators (the name is what an equivalent's entry and a survivor's line say):
  cmp     a comparison negated (< to >=, == to !=) and moved by one (< to <=, > to >=)
  logic   && and || swapped
  cond    a condition (of if, while, for, ?:, and each operand of a && or || chain) negated,
          made always true and always false
  stmt    a statement removed: an expression statement (a call, an assignment, ++i), break,
          continue, a return without a value (not a container's reserve(), which changes nothing)
  const   an integer or character constant moved by one, true and false swapped
  return  a returned value replaced by its type's other values (bool: the other one; a number:
          0 or 1; an error_code: success or an error; a pointer: nullptr; an optional:
          nullopt; anything else: its empty value {})
"""
import re

KEYWORDS_CONTROL = {"if", "while", "for", "switch", "catch", "return", "sizeof", "alignof", "decltype",
                    "static_assert", "noexcept", "requires", "alignas", "co_return", "throw", "new", "delete"}
DECL_START = {"auto", "const", "constexpr", "static", "int", "unsigned", "signed", "char", "bool", "long", "short",
              "double", "float", "void", "struct", "class", "enum", "using", "typedef", "namespace", "thread_local",
              "volatile", "inline", "template", "typename", "friend", "virtual", "explicit", "extern", "union",
              "char8_t", "char16_t", "char32_t", "wchar_t", "constinit", "consteval", "mutable", "register"}
NOT_REMOVED = {"return", "throw", "co_return", "goto", "case", "default", "if", "for", "while", "do", "switch",
               "else", "try", "catch", "public", "private", "protected", "static_assert"}
INTEGER_TYPES = {"int", "unsigned", "long", "short", "size_t", "std::size_t", "ssize_t", "off_t", "pid_t", "uid_t",
                 "gid_t", "mode_t", "char32_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "int8_t", "int16_t",
                 "int32_t", "int64_t", "std::uint8_t", "std::uint16_t", "std::uint32_t", "std::uint64_t",
                 "std::int64_t", "std::ptrdiff_t", "ptrdiff_t", "intmax_t", "uintmax_t", "time_t", "dev_t", "ino_t",
                 "nlink_t", "blksize_t", "blkcnt_t", "unsigned int", "long long", "unsigned long",
                 "unsigned long long", "std::streamsize"}

PUNCT = sorted(["<<=", ">>=", "<=>", "...", "->*", "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&",
                "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", ".*", "##"], key=len, reverse=True)
ASSIGN = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
COMPARISONS = {"<": ["<=", ">="], "<=": ["<", ">"], ">": [">=", "<="], ">=": [">", "<"], "==": ["!="], "!=": ["=="]}


class Token:
    __slots__ = ("kind", "text", "start", "end", "line", "space_before", "space_after")

    def __init__(self, kind, text, start, end, line):
        self.kind, self.text, self.start, self.end, self.line = kind, text, start, end, line
        self.space_before = self.space_after = False

    def __repr__(self):
        return f"{self.kind}:{self.text}@{self.line}"


NUMBER = re.compile(r"(0[xX][0-9a-fA-F']+|0[bB][01']+|[0-9][0-9']*\.?[0-9']*(?:[eE][+-]?[0-9]+)?)([uUlLfFzZ]*)")
IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")


def tokenize(text):
    """The tokens of a C++ file, comments and preprocessor lines left out."""
    tokens, i, line, n = [], 0, 1, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":  # a preprocessor line, with its continuations
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        start, start_line = i, line
        m = re.match(r'(?:u8|u|U|L)?R"([^(]*)\(', text[i:i + 40])
        if m:  # a raw string
            close = ")" + m.group(1) + '"'
            end = text.find(close, i + m.end())
            end = n if end < 0 else end + len(close)
            line += text.count("\n", i, end)
            tokens.append(Token("string", text[i:end], i, end, start_line))
            i = end
            continue
        m = re.match(r"(?:u8|u|U|L)?(['\"])", text[i:i + 3])
        if m:
            quote = m.group(1)
            j = i + m.end()
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
            tokens.append(Token("char" if quote == "'" else "string", text[i:j], i, j, start_line))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            m = NUMBER.match(text, i)
            tokens.append(Token("number", m.group(0), i, m.end(), start_line))
            i = m.end()
            continue
        m = IDENT.match(text, i)
        if m:
            tokens.append(Token("ident", m.group(0), i, m.end(), start_line))
            i = m.end()
            continue
        for p in PUNCT:
            if text.startswith(p, i):
                break
        else:
            p = c
        tokens.append(Token("punct", p, i, i + len(p), start_line))
        i += len(p)
    for t in tokens:
        t.space_before = t.start == 0 or text[t.start - 1] in " \t\n"
        t.space_after = t.end >= n or text[t.end] in " \t\n"
    return tokens


class Fault:
    """One generated fault: text [start, end) of the file replaced by `new`."""
    __slots__ = ("file", "line", "covering", "end_line", "op", "start", "end", "new", "function", "before", "after",
                 "equivalent", "occurrence", "touched", "covered")

    def __init__(self, file, line, op, start, end, new, function):
        self.file, self.line, self.op, self.start, self.end, self.new = file, line, op, start, end, new
        self.function = function
        self.end_line = line
        self.before = self.after = ""
        self.equivalent, self.occurrence, self.touched, self.covered = None, 0, (), False

    def key(self):
        return (self.function, self.op, self.before, self.after)

    def apply(self, text):
        return text[:self.start] + self.new + text[self.end:]

    def describe(self):
        return f"{self.op}: '{self.before}' -> '{self.after}'"


def squash(s):
    return " ".join(s.split())


class Generator:
    def __init__(self, path, text):
        self.path, self.text = path, text
        self.tokens = tokenize(text)
        self.match = {}
        self.brace_kind = {}  # index of '{' -> ("function", name, return type) / ("lambda", None, type) / ("block",)
        self.owner = []  # per token: index of the innermost function or lambda '{' holding it, or None
        self.function_of = []  # per token: the name of the outermost function holding it
        self._match_brackets()
        self._scopes()
        self.faults = []
        self.seen = set()

    # --- structure -----------------------------------------------------------------------------

    def _match_brackets(self):
        stack = []
        pairs = {")": "(", "]": "[", "}": "{"}
        for i, t in enumerate(self.tokens):
            if t.kind != "punct":
                continue
            if t.text in "([{":
                stack.append(i)
            elif t.text in pairs:
                while stack and self.tokens[stack[-1]].text != pairs[t.text]:
                    stack.pop()
                if stack:
                    j = stack.pop()
                    self.match[i], self.match[j] = j, i

    def _prev(self, i):
        return self.tokens[i - 1] if i > 0 else None

    def _classify_brace(self, i):
        toks = self.tokens
        j = i - 1
        trailing_type = None
        # Skip what may stand between a parameter list and its body.
        while j >= 0 and toks[j].kind == "ident" and toks[j].text in ("const", "noexcept", "override", "final",
                                                                      "mutable", "constexpr"):
            j -= 1
        if j >= 0 and not (toks[j].kind == "punct" and toks[j].text in (")", "]")):
            # perhaps `-> Type {`
            k = j
            while k >= 0 and not (toks[k].kind == "punct" and toks[k].text in ("->", ";", "{", "}", ")")):
                k -= 1
            if k >= 0 and toks[k].text == "->":
                trailing_type = squash(self.text[toks[k].end:toks[j].end])
                j = k - 1
                while j >= 0 and toks[j].kind == "ident" and toks[j].text in ("const", "noexcept", "mutable",
                                                                              "constexpr"):
                    j -= 1
        if j < 0 or toks[j].kind != "punct":
            return ("block",)
        if toks[j].text == "]" and j in self.match:  # `[&] {`
            return ("lambda", None, trailing_type)
        if toks[j].text != ")" or j not in self.match:
            return ("block",)
        open_paren = self.match[j]
        before = toks[open_paren - 1] if open_paren > 0 else None
        if before is None:
            return ("block",)
        if before.kind == "punct" and before.text == "]":
            return ("lambda", None, trailing_type)
        if before.kind == "punct" and before.text == ">":  # operator() of a template? not in this code
            return ("block",)
        if before.kind != "ident" or before.text in KEYWORDS_CONTROL:
            return ("block",)
        # A function: its name, qualified as written, and the type before it.
        k = open_paren - 1
        name = [before.text]
        while k >= 2 and toks[k - 1].text == "::" and toks[k - 2].kind == "ident":
            name.insert(0, toks[k - 2].text)
            k -= 2
        if k >= 1 and toks[k - 1].text == "~":
            name[-1] = "~" + name[-1]
            k -= 1
        m = k - 1
        while m >= 0 and not (toks[m].kind == "punct" and toks[m].text in (";", "{", "}", ")")) and \
                not (toks[m].text == ":" and m > 0 and toks[m - 1].text in ("public", "private", "protected")):
            m -= 1
        type_text = squash(self.text[toks[m + 1].start:toks[k].start]) if m + 1 < k else ""
        type_text = re.sub(r"\[\[[^\]]*\]\]\s*", "", type_text)
        type_text = " ".join(w for w in type_text.split() if w not in ("static", "inline", "constexpr", "virtual",
                                                                        "explicit", "friend", "extern"))
        if trailing_type:
            type_text = trailing_type
        return ("function", "::".join(name), type_text)

    def _scopes(self):
        stack = []  # (brace index, kind)
        for i, t in enumerate(self.tokens):
            if t.kind == "punct" and t.text == "{":
                kind = self._classify_brace(i)
                self.brace_kind[i] = kind
                stack.append((i, kind))
            owner, name = None, None
            for b, kind in stack:
                if kind[0] == "function" and name is None:
                    name = kind[1]
            for b, kind in reversed(stack):
                if kind[0] in ("function", "lambda"):
                    owner = b
                    break
            self.owner.append(owner)
            self.function_of.append(name)
            if t.kind == "punct" and t.text == "}" and stack:
                stack.pop()
        # Code outside any function (a table at file scope) is named by the declaration holding it.
        for i, name in enumerate(self.function_of):
            if name is None:
                self.function_of[i] = self._file_scope_name(i)

    def _file_scope_name(self, i):
        toks = self.tokens
        j = i
        depth = 0
        while j >= 0:
            t = toks[j]
            if t.kind == "punct":
                if t.text in (")", "]", "}"):
                    depth += 1
                elif t.text in ("(", "[", "{"):
                    if depth == 0 and t.text == "{" and self.brace_kind.get(j, ("block",))[0] == "block":
                        pass
                    depth = max(0, depth - 1)
                elif t.text == ";" and depth == 0 and j != i:
                    break
            j -= 1
        for k in range(j + 1, min(i + 1, len(toks))):
            if toks[k].text == "=" and k > 0 and toks[k - 1].kind == "ident":
                return toks[k - 1].text
        return "(file scope)"

    # --- helpers -------------------------------------------------------------------------------

    def add(self, op, start, end, new, token_index):
        if self.text[start:end] == new:
            return
        key = (start, end, new)
        if key in self.seen:
            return
        self.seen.add(key)
        line = self.text.count("\n", 0, start) + 1
        fault = Fault(self.path, line, op, start, end, new, self.function_of[token_index] or "(file scope)")
        fault.end_line = line + self.text.count("\n", start, end)
        line_start = self.text.rfind("\n", 0, start) + 1
        line_end = self.text.find("\n", end)
        line_end = len(self.text) if line_end < 0 else line_end
        fault.before = squash(self.text[line_start:line_end])
        fault.after = squash(self.text[line_start:start] + new + self.text[end:line_end])
        self.faults.append(fault)

    def in_function(self, i):
        return self.owner[i] is not None

    def expression_bounds(self, i):
        """The token range [lo, hi] of the expression around token i, bounded by what cannot be in it
        at its depth: an unmatched bracket, ; , = return ? : and a block's braces."""
        toks = self.tokens
        stops_left = {";", ",", "{", "}", "?", ":"} | ASSIGN
        j = i - 1
        while j >= 0:
            t = toks[j]
            if t.kind == "punct":
                if t.text in (")", "]") and j in self.match:
                    j = self.match[j] - 1
                    continue
                if t.text in ("(", "[") or t.text in stops_left:
                    break
                if t.text == "}" and j in self.match:
                    # a braced initialiser inside the expression
                    open_brace = self.match[j]
                    if self.brace_kind.get(open_brace, ("block",))[0] == "block" and open_brace > 0 and \
                            toks[open_brace - 1].kind == "ident":
                        j = open_brace - 1
                        continue
                    break
            elif t.kind == "ident" and t.text in ("return", "case", "co_return", "throw"):
                break
            j -= 1
        lo = j + 1
        stops_right = {";", ",", "{", "}", "?", ":"} | ASSIGN
        j = i + 1
        while j < len(toks):
            t = toks[j]
            if t.kind == "punct":
                if t.text in ("(", "[") and j in self.match:
                    j = self.match[j] + 1
                    continue
                if t.text == "{" and j in self.match and self.brace_kind.get(j, ("block",))[0] == "lambda":
                    j = self.match[j] + 1
                    continue
                if t.text in (")", "]") or t.text in stops_right:
                    break
            j += 1
        hi = j - 1
        return lo, hi

    def span(self, lo, hi):
        return self.tokens[lo].start, self.tokens[hi].end

    def negation(self, lo, hi):
        """The text of the negated expression tokens[lo..hi]."""
        toks = self.tokens
        start, end = self.span(lo, hi)
        inner = self.text[start:end]
        if toks[lo].text == "!" and lo + 1 <= hi:
            rest_lo = lo + 1
            if toks[rest_lo].text == "(" and self.match.get(rest_lo) == hi:
                return self.text[toks[rest_lo + 1].start:toks[hi - 1].end] if hi - 1 > rest_lo else None
            if self._is_primary(rest_lo, hi):
                return self.text[toks[rest_lo].start:end]
        if self._is_primary(lo, hi):
            return "!" + inner
        return "!(" + inner + ")"

    def _is_primary(self, lo, hi):
        """Whether tokens[lo..hi] is a name, a call or a member chain (no binary operator at depth 0)."""
        toks = self.tokens
        j = lo
        while j <= hi:
            t = toks[j]
            if t.kind == "punct" and t.text in ("(", "[") and j in self.match:
                j = self.match[j] + 1
                continue
            if t.kind == "punct" and t.text not in (".", "->", "::", "(", ")", "[", "]") and \
                    not (t.text in ("<", ">") and not (t.space_before and t.space_after)):
                return False
            j += 1
        return True

    def top_level(self, lo, hi, texts):
        """Indices of binary operators in `texts` at depth 0 of tokens[lo..hi]."""
        toks, found, j = self.tokens, [], lo
        while j <= hi:
            t = toks[j]
            if t.kind == "punct" and t.text in ("(", "[") and j in self.match:
                j = self.match[j] + 1
                continue
            if t.kind == "punct" and t.text == "{" and j in self.match:
                j = self.match[j] + 1
                continue
            if t.kind == "punct" and t.text in texts and t.space_before and t.space_after:
                found.append(j)
            j += 1
        return found

    # --- operators -----------------------------------------------------------------------------

    def generate(self):
        toks = self.tokens
        chains = set()
        for i, t in enumerate(toks):
            if not self.in_function(i):
                if t.kind == "number" or (t.kind == "ident" and t.text in ("true", "false")) or t.kind == "char":
                    self.op_const(i)
                continue
            if t.kind == "punct" and t.text in COMPARISONS and t.space_before and t.space_after:
                for new in COMPARISONS[t.text]:
                    self.add("cmp", t.start, t.end, new, i)
            elif t.kind == "punct" and t.text in ("&&", "||") and t.space_before and t.space_after:
                self.add("logic", t.start, t.end, "||" if t.text == "&&" else "&&", i)
                chains.add(self.expression_bounds(i))
            elif t.kind == "ident" and t.text in ("if", "while") and i + 1 < len(toks) and toks[i + 1].text == "(" \
                    and (i + 1) in self.match:
                lo, hi = i + 2, self.match[i + 1] - 1
                if lo <= hi and not self._has_top_level(lo, hi, (";",)):
                    self.op_condition(lo, hi, i)
            elif t.kind == "ident" and t.text == "for" and i + 1 < len(toks) and (i + 1) in self.match:
                close = self.match[i + 1]
                semis = self.top_level(i + 2, close - 1, (";",)) or self._semicolons(i + 2, close - 1)
                if len(semis) == 2 and semis[1] - semis[0] > 1:
                    self.op_condition(semis[0] + 1, semis[1] - 1, i)
            elif t.kind == "punct" and t.text == "?":
                lo, _ = self.expression_bounds(i)
                if lo <= i - 1:
                    self.op_condition(lo, i - 1, i)
            elif t.kind == "number" or t.kind == "char" or (t.kind == "ident" and t.text in ("true", "false")):
                self.op_const(i)
            elif t.kind == "ident" and t.text == "return":
                self.op_return(i)
        for lo, hi in sorted(chains):
            self.op_chain(lo, hi)
        self.op_statements()
        self.faults.sort(key=lambda f: (f.start, f.op, f.new))
        return self.faults

    def _semicolons(self, lo, hi):
        return [j for j in range(lo, hi + 1) if self.tokens[j].text == ";"]

    def _has_top_level(self, lo, hi, texts):
        toks, j = self.tokens, lo
        while j <= hi:
            if toks[j].text in ("(", "[", "{") and j in self.match:
                j = self.match[j] + 1
                continue
            if toks[j].text in texts:
                return True
            j += 1
        return False

    def op_condition(self, lo, hi, at):
        toks = self.tokens
        start, end = self.span(lo, hi)
        # A declaration in the condition (`if (auto x = ...)`) is no expression to negate.
        if self._has_top_level(lo, hi, ASSIGN) or (toks[lo].kind == "ident" and toks[lo].text in DECL_START):
            return
        single_comparison = len(self.top_level(lo, hi, set(COMPARISONS))) == 1 and \
            not self.top_level(lo, hi, ("&&", "||", "?"))
        if not single_comparison:  # the comparison's own negation is already there
            negated = self.negation(lo, hi)
            if negated is not None:
                self.add("cond", start, end, negated, at)
        self.add("cond", start, end, "true", at)
        self.add("cond", start, end, "false", at)

    def op_chain(self, lo, hi):
        """Each operand of a && or || chain negated, and dropped (made what leaves the others)."""
        toks = self.tokens
        ops = self.top_level(lo, hi, ("&&", "||"))
        if not ops:
            return
        bounds = [lo - 1] + ops + [hi + 1]
        for n in range(len(bounds) - 1):
            a, b = bounds[n] + 1, bounds[n + 1] - 1
            if a > b:
                continue
            neighbours = {toks[k].text for k in (bounds[n], bounds[n + 1]) if k in ops}
            start, end = self.span(a, b)
            negated = self.negation(a, b)
            if negated is not None and not (len(self.top_level(a, b, set(COMPARISONS))) == 1 and
                                            not self.top_level(a, b, ("&&", "||", "?"))):
                self.add("cond", start, end, negated, a)
            if "&&" in neighbours:
                self.add("cond", start, end, "true", a)
            if "||" in neighbours:
                self.add("cond", start, end, "false", a)

    def _in_reserve(self, i):
        """Whether token i stands in the arguments of a container's reserve(), which sets a
        capacity and never what the container holds."""
        toks, j = self.tokens, i - 1
        while j >= 0 and toks[j].text not in (";", "{", "}"):
            if toks[j].text == "(" and self.match.get(j, -1) > i and j >= 2 and toks[j - 1].text == "reserve" \
                    and toks[j - 2].text in (".", "->"):
                return True
            j -= 1
        return False

    def op_const(self, i):
        t = self.tokens[i]
        if self._in_reserve(i):
            return
        prev = self._prev(i)
        if prev is not None and prev.text in ("[", "operator"):  # [[attribute]] or an array's size
            pass
        if t.kind == "ident":
            self.add("const", t.start, t.end, "false" if t.text == "true" else "true", i)
            return
        if t.kind == "char":
            body = t.text[1:-1]
            if len(body) == 1 and body not in "\\'":
                for d in (1, -1):
                    c = chr(ord(body) + d)
                    if 32 <= ord(c) < 127 and c not in "\\'":
                        self.add("const", t.start, t.end, f"'{c}'", i)
            elif body == "\\0":
                self.add("const", t.start, t.end, "'\\1'", i)
            return
        m = re.fullmatch(r"(0[xX][0-9a-fA-F']+|[0-9][0-9']*)([uUlLzZ]*)", t.text)
        if not m or (t.text.startswith("0") and len(m.group(1)) > 1 and not t.text[:2].lower() == "0x"):
            return  # a floating or octal constant
        digits, suffix = m.group(1).replace("'", ""), m.group(2)
        value = int(digits, 16) if digits[:2].lower() == "0x" else int(digits)
        for v in ((value + 1, value - 1) if value > 0 else (1,)):
            text = (("0x%0*X" % (len(digits) - 2, v)) if digits[:2].lower() == "0x" else str(v)) + suffix
            self.add("const", t.start, t.end, text, i)

    def op_return(self, i):
        toks = self.tokens
        j = i + 1
        if j >= len(toks) or toks[j].text == ";":
            return
        end = self._statement_end(j)
        if end is None:
            return
        lo, hi = j, end - 1
        start, stop = self.span(lo, hi)
        expr = squash(self.text[start:stop])
        owner = self.owner[i]
        kind = self.brace_kind.get(owner, ("block",)) if owner is not None else ("block",)
        rtype = kind[2] if len(kind) > 2 else None
        if kind[0] == "lambda" and rtype is None:
            if expr in ("true", "false"):
                self.add("return", start, stop, "false" if expr == "true" else "true", i)
            return
        if rtype is None or rtype in ("", "void", "auto", "decltype(auto)") or rtype.endswith("&"):
            return
        for value in self.other_values(rtype, expr):
            self.add("return", start, stop, value, i)

    @staticmethod
    def other_values(rtype, expr):
        t = rtype.replace("const ", "").strip()
        if t == "bool":
            if expr == "true":
                return ["false"]
            if expr == "false":
                return ["true"]
            return ["true", "false"]
        if t in INTEGER_TYPES:
            return ["1"] if expr == "0" else ["0"]
        if t.endswith("*"):
            return [] if expr == "nullptr" else ["nullptr"]
        if t.startswith("std::optional"):
            return [] if expr in ("std::nullopt", "{}") else ["std::nullopt"]
        if t == "std::error_code":
            if expr in ("{}", "std::error_code()", "std::error_code{}"):
                return ["std::make_error_code(std::errc::io_error)"]
            return ["{}"]
        if expr in ("{}", '""', "std::string()", "std::nullopt"):
            return []
        return ["{}"]

    def op_statements(self):
        """Each expression statement (and break, continue, a bare return) replaced by an empty one."""
        toks = self.tokens
        n = len(toks)
        i = 0
        while i < n:
            if not self.in_function(i):
                i += 1
                continue
            t = toks[i]
            starts = False
            prev = toks[i - 1] if i > 0 else None
            if prev is not None and prev.kind == "punct" and prev.text in (";", "{", "}"):
                starts = True
                if prev.text == ";" and self._inside_parens(i):
                    starts = False
                if prev.text == "{" and self.brace_kind.get(i - 1, ("block",))[0] == "block" and \
                        not self._is_block_brace(i - 1):
                    starts = False
            elif prev is not None and prev.text == ")" and (i - 1) in self.match:
                opener = self.match[i - 1]
                if opener > 0 and toks[opener - 1].text in ("if", "for", "while"):
                    starts = True
            elif prev is not None and prev.text == "else":
                starts = True
            elif prev is not None and prev.text == ":" and self._after_case_label(i - 1):
                starts = True
            if starts and t.text not in ("{", "}", ";"):
                end = self._statement_end(i)
                if end is not None and self._removable(i, end):
                    self.add("stmt", t.start, toks[end].end, ";", i)
            i += 1

    def _inside_parens(self, i):
        """Whether token i stands inside an open parenthesis (a for header)."""
        toks, depth, j = self.tokens, 0, i - 1
        while j >= 0:
            t = toks[j]
            if t.text in (")", "]") and j in self.match:
                j = self.match[j] - 1
                continue
            if t.text == "(":
                return True
            if t.text in ("{", "}"):
                return False
            j -= 1
        return False

    def _is_block_brace(self, b):
        """A '{' that opens statements (after ), else, do, try, or another statement), not an initialiser."""
        toks = self.tokens
        prev = toks[b - 1] if b > 0 else None
        if prev is None:
            return False
        if prev.text in (")", "else", "do", "try", ";", "{", "}", ":"):
            if prev.text == ")" and (b - 1) in self.match:
                opener = self.match[b - 1]
                return opener > 0 and toks[opener - 1].text in ("if", "for", "while", "switch", "catch")
            return True
        return False

    def _after_case_label(self, colon):
        toks, j = self.tokens, colon - 1
        while j >= 0 and toks[j].text not in (";", "{", "}", "case", "default", "?"):
            j -= 1
        return j >= 0 and toks[j].text in ("case", "default")

    def _statement_end(self, i):
        toks, j, depth = self.tokens, i, 0
        while j < len(toks):
            t = toks[j]
            if t.text in ("(", "[", "{"):
                depth += 1
            elif t.text in (")", "]", "}"):
                depth -= 1
                if depth < 0:
                    return None
            elif t.text == ";" and depth == 0:
                return j
            j += 1
        return None

    def _removable(self, i, end):
        toks = self.tokens
        t = toks[i]
        if t.kind == "ident" and t.text in ("break", "continue"):
            return end == i + 1
        if t.kind == "ident" and t.text == "return":
            return end == i + 1
        if t.kind == "ident" and (t.text in NOT_REMOVED or t.text in DECL_START):
            return False
        # A container's reserve() sets its capacity, never what it holds: removed, it changes nothing.
        if toks[end - 1].text == ")" and (end - 1) in self.match:
            opener = self.match[end - 1]
            if opener >= 2 and toks[opener - 1].text == "reserve" and toks[opener - 2].text in (".", "->"):
                return False
        if t.kind == "punct" and t.text not in ("++", "--", "*", "("):
            return False
        if t.kind in ("number", "string", "char"):
            return False
        # A declaration: a type (a name, qualified, perhaps templated, with & or *) and then a name.
        j = i
        while j < end and toks[j].kind == "ident" and j + 1 < end and toks[j + 1].text == "::":
            j += 2
        if toks[j].kind == "ident":
            k = j + 1
            if k < end and toks[k].text == "<" and not toks[k].space_before:
                depth = 0
                while k < end:
                    if toks[k].text == "<":
                        depth += 1
                    elif toks[k].text == ">":
                        depth -= 1
                    elif toks[k].text == ">>":
                        depth -= 2
                    k += 1
                    if depth <= 0:
                        break
            while k < end and toks[k].text in ("&", "*", "&&", "const"):
                k += 1
            if k < end and toks[k].kind == "ident":
                return False
        return True


def generate(path, text):
    return Generator(path, text).generate()
