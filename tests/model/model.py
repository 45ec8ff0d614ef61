"""Independent model of the VORNAX21 calculation: request bytes in, result bytes out.

Integer arithmetic on raw digit values only. Every numeric field is read as the
integer its digits spell; scales are tracked by the formulas. A store that
needs more integer digits than its field has refuses the request with "91"; a
field read for arithmetic that holds anything but digits refuses it with "90".
Both refusals return the record as the per-call initialisation left it.
"""
import layout as L

VERSION_ID = b"C2010.6"
ADJUSTED_SHARE = 77082           # 0.77082, 5 decimals
FIXED_SHARE = 22918              # 0.22918, 5 decimals
EXCESS_RATE = 80                 # 0.80, 2 decimals
COUNT_DIVISOR = 60
LOW_COUNT_LIMIT = 5
ENTRY_COUNT_LIMIT = 60
BASE_PAIRS = {True: (231294, 154967), False: (226759, 151929)}   # rate "0"/"1" or not
FLAT_BASE = {True: 9472, False: 9286}
ADDON_ROWS = {
    b"0": (1439, 5196, 14248, 21169, 32643, 56142),
    b"1": (1439, 5196, 14248, 21169, 32643, 56142),
    b"2": (1411, 5094, 13968, 20752, 32000, 55037),
    b"3": (1411, 5094, 13968, 20752, 32000, 55037),
}
LEVEL_KEYS = {ord(k): i for i, k in enumerate("STUVWX")}
LEVEL_KEYS.update({ord(k): i for i, k in enumerate("123456")})
SPLIT_RATE_CODES = {b"322", b"332"}
CODE_TABLE_CODES = {c.encode() for c in (
    "329", "339", "327", "337", "32G", "33G", "32I", "33I", "32F", "32K",
    "32P", "32H", "33F", "33K", "33P", "33H", "32J", "33J", "32M", "33M")}

NINE = 9       # digits of every amount work field
DIGITS = frozenset(b"0123456789")

C = L.CALC
NCODE = L.CODE_TABLE.count
NLINE = L.LINE_TABLE.count
CF = {n: [None] + [L.code_field(i, n) for i in range(1, NCODE + 1)] for n in L.CODE}
LF = {n: [None] + [L.line_field(i, n) for i in range(1, NLINE + 1)] for n in L.LINE}
OUTPUT_SPAN = slice(C["return_code"].offset, C["total_amount"].end)
FACTOR = L.ADJUST["adjustment_factor"]
VERSION_FIELD = L.VERSION["version_id"]


class Refused(Exception):
    def __init__(self, code, where):
        super().__init__(where)
        self.code = code
        self.where = where


def rnd(x, k):
    """x rounded half away from zero with k decimals dropped."""
    if k == 0:
        return x
    p = 10 ** k
    h = p // 2
    return (x + h) // p if x >= 0 else -((-x + h) // p)


def fit(value, digits, where):
    if -10 ** digits < value < 10 ** digits:
        return value
    raise Refused(b"91", where)


def digits_of(buf, field, where):
    raw = bytes(buf[field.span])
    if not DIGITS.issuperset(raw):
        raise Refused(b"90", where)
    return int(raw)


def put(buf, field, value):
    buf[field.span] = b"%0*d" % (field.width, abs(value))


def put_fit(buf, field, value):
    put(buf, field, fit(value, field.width, field.name))


def is_blank(raw):
    return raw.count(0x20) == len(raw)


def is_numeric(raw):
    return DIGITS.issuperset(raw)


class Call:
    """One request: the work copy, the adjustment bytes and the work fields."""

    def __init__(self, rec, adj):
        self.r = rec
        self.adj = adj
        self.addon = 0
        self.variant_flag = b"0"

    def text(self, field):
        return bytes(self.r[field.span])

    def factor(self):
        return digits_of(self.adj, FACTOR, "adjustment_factor")

    def split(self, base, what):
        """The two rounded shares of a 2-decimal value, each stored in 9 digits."""
        adj = fit(rnd(self.factor() * ADJUSTED_SHARE * base, 9), NINE, what + " adjusted_part")
        fix = fit(rnd(FIXED_SHARE * base, 5), NINE, what + " fixed_part")
        return adj, fix

    def addon_lookup(self, group_code):
        row = ADDON_ROWS.get(self.text(C["rate_indicator"]))
        level = LEVEL_KEYS.get(group_code[4])
        if row is not None and level is not None:
            self.addon = row[level]

    def value_line(self, i):
        """The signed amount of line i, or None when it is skipped."""
        count = int(self.text(LF["line_count"][i]))
        unit = digits_of(self.r, LF["line_unit_amount"][i], LF["line_unit_amount"][i].name)
        wb = fit(count * unit, NINE, "line %d weighted_base" % i)
        adj, fix = self.split(wb, "line %d" % i)
        return fit(adj + fix, NINE, LF["line_amount"][i].name)

    def lines_valued(self):
        """Numbers of the lines before the first blank code whose count is not zero."""
        for i in range(1, NLINE + 1):
            if is_blank(self.text(LF["line_code"][i])):
                return
            if self.text(LF["line_count"][i]) != b"000":
                yield i

    def line_loop(self):
        """Values the lines of the entry route; returns the sum of line results."""
        total = 0
        for i in self.lines_valued():
            amount = self.value_line(i)
            put(self.r, LF["line_amount"][i], amount)
            total = fit(total + amount, NINE, "line_amount_sum")
        return total

    # ------------------------------------------------------------ split rate
    def split_rate(self, base):
        rate = self.text(C["rate_indicator"])
        if rate not in (b"0", b"1", b"2", b"3"):
            return b"35"
        if rate in (b"1", b"3"):
            return b"03"
        weight = digits_of(self.r, CF["entry_weight"][1], CF["entry_weight"][1].name)
        wb = fit(rnd(weight * base, 4), NINE, "weighted_base")
        adj, fix = self.split(wb, "split-rate")
        self.addon_lookup(self.text(CF["group_code"][1]))
        equal = self.text(C["start_date"]) == self.text(C["end_date"])
        s = adj + fix + self.addon
        total = rnd(s * (6 if equal else 5), 1)
        put_fit(self.r, C["total_amount"], total)
        self.r[CF["entry_amount"][1].span] = self.r[C["total_amount"].span]
        return b"05" if equal else b"04"

    # ------------------------------------------------------------ code table
    def code_table(self, base, second_base):
        r = self.r
        for i in range(1, NLINE + 1):
            if not is_numeric(self.text(LF["line_count"][i])):
                r[LF["line_count"][i].span] = b"000"
        counts = [int(self.text(LF["line_count"][i])) for i in range(1, NLINE + 1)]
        put_fit(r, C["line_count_1_3"], sum(counts[:3]))
        line_total = sum(counts)
        put_fit(r, C["line_count_total"], line_total)
        if line_total < LOW_COUNT_LIMIT:
            return self.low_count(line_total)
        return self.entry_route(base, second_base)

    def low_count(self, line_total):
        r = self.r
        first_rate = self.text(C["rate_indicator"]) in (b"0", b"1")
        flat_base = FLAT_BASE[first_rate]
        flat_adj = fit(rnd(self.factor() * ADJUSTED_SHARE * flat_base, 9), 5, "flat_adjusted_part")
        flat_fix = fit(rnd(FIXED_SHARE * flat_base, 5), 5, "flat_fixed_part")
        g0 = r[CF["group_code"][1].offset]
        equal = self.text(C["start_date"]) == self.text(C["end_date"])
        flat = 0
        if g0 == ord("2") or (g0 == ord("1") and equal):
            flat = fit(flat_adj + flat_fix, C["flat_amount"].width, "flat_amount")
        if self.text(C["flat_suppress_class"]) in (b"B", b"C"):
            flat = 0
        if self.text(C["flat_suppress_flag"]) == b"2":
            flat = 0
        if line_total == 0:
            flat = 0
        put(r, C["flat_amount"], flat)
        for i in self.lines_valued():
            put(r, LF["line_amount"][i], self.value_line(i))
        total = flat + sum(int(self.text(LF["line_amount"][i])) for i in range(1, NLINE + 1))
        put_fit(r, C["total_amount"], total)
        return b"14" if flat > 0 else b"06"

    def entry_route(self, base, second_base):
        r = self.r
        flag = self.text(C["option_flag"])
        if flag not in (b"Y", b"N"):
            return b"20"
        ect = 0
        for i in range(1, NCODE + 1):
            raw = self.text(CF["entry_count"][i])
            if is_numeric(raw):
                ect += int(raw)
        if ect > ENTRY_COUNT_LIMIT:
            return b"16"
        second_present = not is_blank(self.text(CF["entry_code"][2]))
        variant = ("CD" if second_present else "AB")[flag == b"Y"]
        total = self.variants(variant, base)
        return self.excess(total, second_base)

    def variants(self, variant, base):
        r = self.r
        total = 0
        for i in range(1, NCODE + 1):
            if is_blank(self.text(CF["entry_code"][i])):
                break
            if variant != "A":
                self.variant_flag = {"B": b"2", "C": b"1", "D": b"3"}[variant]
                count = digits_of(r, CF["entry_count"][i], CF["entry_count"][i].name)
            self.addon_lookup(self.text(CF["group_code"][i]))
            if variant in "AB":
                w = digits_of(r, CF["entry_weight"][1], CF["entry_weight"][1].name)
                wb = fit(rnd(w * base, 4), NINE, "weighted_base")
            elif variant == "C":
                w = digits_of(r, CF["entry_weight"][i], CF["entry_weight"][i].name)
                wb = fit(((count * w * base) // 60000 + 5) // 10, NINE, "weighted_base")
            else:
                w = digits_of(r, CF["entry_weight"][i], CF["entry_weight"][i].name)
                n = int(self.text(C["option_count"]))
                ob = fit(((n * w * base) // 60000 + 5) // 10, NINE, "option_base")
                wb = fit(((ob * count * 10) // n + 5) // 10, NINE, "weighted_base")
            adj, fix = self.split(wb, "entry %d" % i)
            result = fit(adj + fix + self.addon, NINE, "entry_result_" + variant.lower())
            if variant == "B":
                # exact quotient, rounded once, half up (the result is never negative)
                result = fit((2 * result * count + COUNT_DIVISOR) // (2 * COUNT_DIVISOR),
                             NINE, "entry_result_b")
            put(r, CF["entry_amount"][i], result)
            total = fit(total + result, NINE, "result_total_" + variant.lower())
        return total

    def excess(self, vtotal, second_base):
        r = self.r
        sadj, sfix = self.split(second_base, "second base")
        asb = fit(sadj + sfix, NINE, "adjusted_second_base")
        threshold = fit(asb + vtotal, NINE, "excess_threshold")
        line_sum = self.line_loop()
        diff = fit(line_sum - threshold, NINE, "excess_difference")
        if diff > 0:
            value = fit(rnd(diff * EXCESS_RATE, 2), NINE, "excess_value")
            value = self.check_limit(value)
            put_fit(r, C["excess_amount"], value)
            put_fit(r, C["total_amount"], value + vtotal)
            return {b"0": b"01", b"1": b"08", b"2": b"11", b"3": b"13", b"4": b"02"}[self.variant_flag]
        put_fit(r, C["total_amount"], vtotal)
        return {b"0": b"00", b"1": b"07", b"2": b"09", b"3": b"12"}[self.variant_flag]

    def check_limit(self, value):
        lim_f, used_f = C["limit_amount"], C["limit_used_amount"]
        zeros = b"0" * lim_f.width
        if self.text(lim_f) == zeros or self.text(used_f) == b"0" * used_f.width:
            return value
        limit = digits_of(self.r, lim_f, lim_f.name)
        used = digits_of(self.r, used_f, used_f.name)
        rounded = fit(rnd(limit, lim_f.scale - 2), NINE, "limit_rounded")
        headroom = fit(rounded - used, NINE, "limit_headroom")
        margin = fit(headroom - value, NINE, "limit_margin")
        if margin < 0 or (margin == 0 and self.text(used_f) < b"0" * used_f.width):
            self.variant_flag = b"4"
            return 0
        return value

    def run(self):
        r = self.r
        start, end = self.text(C["start_date"]), self.text(C["end_date"])
        if start > end:
            return b"40"
        type_code = self.text(C["type_code"])
        if type_code in SPLIT_RATE_CODES and is_blank(self.text(CF["entry_code"][1])):
            return b"70"
        code_table = type_code in CODE_TABLE_CODES
        if code_table and is_blank(self.text(LF["line_code"][1])):
            return b"85"
        if (code_table and not is_blank(self.text(CF["entry_code"][2]))
                and self.text(C["option_flag"]) == b"Y"):
            oc = self.text(C["option_count"])
            if not is_numeric(oc) or oc == b"000":
                return b"15"
        base, second_base = BASE_PAIRS[self.text(C["rate_indicator"]) in (b"0", b"1")]
        if type_code in SPLIT_RATE_CODES:
            return self.split_rate(base)
        if code_table:
            return self.code_table(base, second_base)
        return b"10"


def initialised(calc):
    """The work copy after the per-call initialisation."""
    r = bytearray(calc)
    r[OUTPUT_SPAN] = b"0" * (OUTPUT_SPAN.stop - OUTPUT_SPAN.start)
    for f in CF["entry_amount"][1:] + LF["line_amount"][1:]:
        r[f.span] = b"0" * f.width
    return r


def calculate(calc, version, adjustment):
    """Returns (CalcRecord, VersionBlock) as the call leaves them."""
    v = bytearray(version)
    v[VERSION_FIELD.span] = VERSION_ID
    init = initialised(calc)
    call = Call(bytearray(init), adjustment)
    try:
        code = call.run()
        out = call.r
    except Refused as e:
        code = e.code
        out = init
    out[C["return_code"].span] = code
    return bytes(out), bytes(v)


def explain_refusal(calc, version, adjustment):
    """Where a refused request was refused (for reports), or None."""
    call = Call(initialised(calc), adjustment)
    try:
        call.run()
    except Refused as e:
        return e.where
    return None
