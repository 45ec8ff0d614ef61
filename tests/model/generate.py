"""Deterministic request generator for the differential run.

Requests come in groups that share one AdjustmentBlock and one VersionBlock,
so that a group can be calculated with a single batch call. A group is fully
determined by (seed, group number).

The mix: realistic requests over both paths, targeted edges (half-cent
roundings, line totals 4/5, entry totals 60/61, limit margins of exactly zero,
limit fields at their extremes, blank codes inside the tables, non-digit
counts, weights, factors and unit amounts, signed unit amounts, values near
the width of every field), fully random records, and valid records with a
single byte changed.
"""
import random

import layout as L
import model

C = L.CALC
CF = model.CF
LF = model.LF
NCODE = model.NCODE
NLINE = model.NLINE
SPLIT = sorted(model.SPLIT_RATE_CODES)
TABLE = sorted(model.CODE_TABLE_CODES)
ALNUM = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
LEVEL_KEYS = b"STUVWX123456"
NON_DIGITS = b" +-.ABz\x00\xff/:"
SIGN_BYTES = bytes(range(0x40, 0x80)) + bytes(range(0xc0, 0x100, 7))


def _inverse(a, m):
    return pow(a, -1, m)


# 2-decimal base values whose fixed share (and, with factor 1.0000, whose
# adjusted share) lies exactly on a half cent.
HALF_FIXED = 25000 * _inverse(model.FIXED_SHARE // 2, 50000) % 50000
HALF_ADJ_AT_1 = 25000 * _inverse(model.ADJUSTED_SHARE // 2, 50000) % 50000


def digits(rng, width, lo=0, hi=None):
    hi = 10 ** width - 1 if hi is None else hi
    return b"%0*d" % (width, rng.randint(lo, hi))


def put(rec, field, raw):
    assert len(raw) == field.width, (field.name, raw)
    rec[field.span] = raw


def put_num(rec, field, value):
    rec[field.span] = b"%0*d" % (field.width, value)


def text(rng, width, alphabet=ALNUM):
    return bytes(rng.choices(alphabet, k=width))


def garbage(rng, width):
    return rng.randbytes(width)


def non_digit(rng, raw):
    """raw with one or more bytes replaced by non-digits."""
    b = bytearray(raw)
    for _ in range(rng.choice((1, 1, 1, 2, len(b)))):
        b[rng.randrange(len(b))] = rng.choice(NON_DIGITS)
    if b == raw:
        b[0] = ord(" ")
    return bytes(b)


def date(rng):
    return b"%04d%02d%02d" % (rng.randint(1995, 2030), rng.randint(1, 12), rng.randint(1, 28))


def adjustment_factor(rng):
    kind = rng.randrange(20)
    if kind < 8:
        return b"010000"
    if kind < 14:
        return digits(rng, 6, 5000, 20000)
    if kind == 14:
        return digits(rng, 6, 130000, 140000)     # flat amount near its width
    if kind == 15:
        return digits(rng, 6, 400000, 999999)     # entry amounts near their width
    if kind == 16:
        return rng.choice((b"000000", b"999999", b"000001"))
    if kind == 17:
        return non_digit(rng, b"010000")
    if kind == 18:
        return garbage(rng, 6)
    return digits(rng, 6)


class Generator:
    def __init__(self, seed, group):
        self.rng = random.Random("%d/%d" % (seed, group))

    def blocks(self):
        rng = self.rng
        version = bytearray(garbage(rng, L.VERSION_SIZE))
        adjust = bytearray(garbage(rng, L.ADJUST_SIZE))
        put(adjust, L.ADJUST["adjustment_factor"], adjustment_factor(rng))
        return bytes(version), bytes(adjust)

    # ----------------------------------------------------------- realistic
    def realistic(self, path=None):
        rng = self.rng
        rec = bytearray(garbage(rng, L.CALC_SIZE))
        path = path or rng.choice(("split", "table", "table", "table"))
        put(rec, C["type_code"], rng.choice(SPLIT if path == "split" else TABLE))
        put(rec, C["option_flag"], bytes([rng.choice(b"NNNYYY")]))
        put(rec, C["option_count"], digits(rng, 3, 1, rng.choice((5, 60, 999))))
        put(rec, C["rate_indicator"], bytes([rng.choice(b"000111222333 X")]))
        end = date(rng)
        put(rec, C["end_date"], end)
        put(rec, C["start_date"], end if rng.randrange(3) == 0 else min(end, date(rng)))
        entries = rng.choice((1, 1, 2, 2, 3, 4, 6))
        budget = 60
        for i in range(1, NCODE + 1):
            present = i <= entries
            put(rec, CF["entry_code"][i], text(rng, 5) if present else b"     ")
            group = bytearray(text(rng, 5))
            group[0] = rng.choice(b"1122X")
            group[4] = rng.choice(LEVEL_KEYS + b"sZ0 ")
            put(rec, CF["group_code"][i], bytes(group))
            count = rng.randint(0, min(budget, 25)) if present else rng.randint(0, 3)
            budget -= count if present else 0
            put_num(rec, CF["entry_count"][i], count)
            put(rec, CF["entry_weight"][i], digits(rng, 6, 500, rng.choice((15000, 30000, 99999))))
        lines = rng.choice((1, 2, 3, 4, 6))
        small = rng.randrange(3) == 0
        for i in range(1, NLINE + 1):
            present = i <= lines
            put(rec, LF["line_code"][i], text(rng, 4) if present else b"    ")
            put_num(rec, LF["line_count"][i], rng.randint(0, 1 if small else 12))
            put(rec, LF["line_unit_amount"][i], digits(rng, 9, 0, rng.choice((5000, 50000, 500000))))
        put(rec, C["flat_amount"], digits(rng, 5) if rng.randrange(2) else garbage(rng, 5))
        put(rec, C["flat_suppress_class"], bytes([rng.choice(b"ABCbc ")]))
        put(rec, C["flat_suppress_flag"], bytes([rng.choice(b"12 02")]))
        self.limits(rec)
        return rec

    def limits(self, rec):
        rng = self.rng
        kind = rng.randrange(5)
        if kind < 2:
            put(rec, C["limit_amount"], b"0" * 10)
            put(rec, C["limit_used_amount"], digits(rng, 10, 0, 10 ** 6))
        elif kind == 2:
            put(rec, C["limit_amount"], digits(rng, 10, 0, 10 ** 8))
            put(rec, C["limit_used_amount"], b"0" * 10)
        else:
            put(rec, C["limit_amount"], digits(rng, 10, 0, 5 * 10 ** 7))
            put(rec, C["limit_used_amount"], digits(rng, 10, 0, 2 * 10 ** 6))

    # --------------------------------------------------------------- edges
    def edge(self, adjust):
        rng = self.rng
        factor = adjust[L.ADJUST["adjustment_factor"].span]
        edges = (
            lambda rec: self.line_total(rec, rng.choice((4, 5))),
            lambda rec: self.entry_total(rec, rng.choice((60, 61))),
            self.half_cent_line,
            lambda rec: self.limit_margin(rec, adjust),
            self.limit_extremes,
            self.blank_inside,
            self.non_digit_input,
            self.signed_unit,
            self.near_width,
            self.low_count,
            self.validation,
            self.variant_b,
            lambda rec: factor.isdigit() and self.entry_result_at_width(rec, int(factor)),
            lambda rec: self.line_total(rec, rng.randint(5, 20)),
            lambda rec: (self.line_total(rec, rng.randint(5, 20)), self.limit_margin(rec, adjust)),
        )
        kind = rng.randrange(len(edges) + 1)
        if kind == len(edges):
            rec = self.realistic("split")
            self.edge_split(rec)
        else:
            rec = self.realistic("table")
            edges[kind](rec)
        return rec

    def edge_split(self, rec):
        rng = self.rng
        r = rng.randrange(6)
        if r == 0:
            put(rec, CF["entry_weight"][1], b"000000")
        elif r == 1:
            put(rec, C["rate_indicator"], bytes([rng.choice(b" 4X13")]))
        elif r == 2:
            put(rec, CF["entry_weight"][1], rng.choice((b"999999", non_digit(rng, b"010000"))))
        elif r == 3:
            put(rec, CF["entry_code"][1], b"     ")
        elif r == 4:
            put(rec, C["start_date"], rec[C["end_date"].span])
        else:
            put(rec, CF["entry_weight"][1], digits(rng, 6))

    def line_total(self, rec, total):
        rng = self.rng
        counts = [0] * NLINE
        for _ in range(total):
            counts[rng.randrange(NLINE)] += 1
        for i in range(1, NLINE + 1):
            raw = b"%03d" % counts[i - 1]
            if counts[i - 1] == 0 and rng.randrange(3) == 0:
                raw = rng.choice((b"   ", b" 1 ", b"0A0"))
            put(rec, LF["line_count"][i], raw)

    def entry_total(self, rec, total):
        rng = self.rng
        self.line_total(rec, rng.randint(5, 12))
        n = rng.randint(1, NCODE)
        counts = [0] * NCODE
        for _ in range(total):
            counts[rng.randrange(n)] += 1
        for i in range(1, NCODE + 1):
            put_num(rec, CF["entry_count"][i], counts[i - 1])
            put(rec, CF["entry_code"][i], text(rng, 5) if i <= n else b"     ")
        if rng.randrange(3) == 0:   # a non-numeric count is left out of the total
            i = rng.randint(1, NCODE)
            put(rec, CF["entry_count"][i], non_digit(rng, b"%03d" % rng.randint(1, 99)))

    def half_cent_line(self, rec):
        rng = self.rng
        base = rng.choice((HALF_FIXED, HALF_ADJ_AT_1)) + 50000 * rng.randint(0, 40)
        i = rng.randint(1, NLINE)
        for j in range(1, i + 1):
            put(rec, LF["line_code"][j], text(rng, 4))
        put_num(rec, LF["line_count"][i], 1)
        put_num(rec, LF["line_unit_amount"][i], base)

    def limit_margin(self, rec, adjust):
        """Sets the limit so that the margin lands on -1, 0 or +1 cent."""
        rng = self.rng
        put(rec, C["limit_amount"], b"0" * 10)
        out, _ = model.calculate(bytes(rec), bytes(L.VERSION_SIZE), adjust)
        excess = out[C["excess_amount"].span]
        if not excess.isdigit() or int(excess) == 0:
            return
        used = rng.randint(1, 10 ** 6)
        headroom = int(excess) + rng.choice((-1, 0, 0, 0, 1))
        limit = (headroom + used) * 10 + rng.choice((0, 0, -5, 4, 5, -6))
        if limit <= 0 or limit >= 10 ** 10:
            return
        put_num(rec, C["limit_used_amount"], used)
        put_num(rec, C["limit_amount"], limit)

    def limit_extremes(self, rec):
        rng = self.rng
        self.line_total(rec, rng.randint(5, 30))
        for i in range(1, NLINE + 1):
            put(rec, LF["line_unit_amount"][i], digits(rng, 9, 10 ** 5, 10 ** 6))
        put(rec, C["limit_amount"], rng.choice((b"9999999999", b"9999999994", b"9999999995",
                                                 b"0000000005", b"0000000004", digits(rng, 10),
                                                 non_digit(rng, digits(rng, 10)))))
        put(rec, C["limit_used_amount"], rng.choice((b"9999999999", b"0000000001", b"1000000000",
                                                      b"0999999999", digits(rng, 10),
                                                      b"000000000 ", b" 000000000",
                                                      non_digit(rng, digits(rng, 10)))))

    def blank_inside(self, rec):
        rng = self.rng
        if rng.randrange(2):
            i = rng.randint(2, NLINE)
            for j in range(1, NLINE + 1):
                put(rec, LF["line_code"][j], b"    " if j == i else text(rng, 4))
        else:
            i = rng.randint(1, NCODE)
            for j in range(1, NCODE + 1):
                put(rec, CF["entry_code"][j], b"     " if j == i else text(rng, 5))
        self.line_total(rec, rng.randint(0, 12))

    def non_digit_input(self, rec):
        rng = self.rng
        choice = rng.randrange(4)
        if choice == 0:
            f = CF["entry_count"][rng.randint(1, NCODE)]
        elif choice == 1:
            f = CF["entry_weight"][rng.randint(1, NCODE)]
        elif choice == 2:
            f = LF["line_unit_amount"][rng.randint(1, NLINE)]
        else:
            f = LF["line_count"][rng.randint(1, NLINE)]
        put(rec, f, non_digit(rng, bytes(rec[f.span]) if bytes(rec[f.span]).isdigit() else b"0" * f.width))

    def signed_unit(self, rec):
        rng = self.rng
        i = rng.randint(1, NLINE)
        f = LF["line_unit_amount"][i]
        raw = bytearray(digits(rng, 9, 0, 10 ** 6))
        raw[-1] = rng.choice(SIGN_BYTES)
        put(rec, f, bytes(raw))

    def near_width(self, rec):
        rng = self.rng
        choice = rng.randrange(6)
        if choice == 0:     # line product near 9 digits
            i = rng.randint(1, NLINE)
            put_num(rec, LF["line_count"][i], rng.choice((999, 100, 10, 1)))
            put(rec, LF["line_unit_amount"][i], digits(rng, 9, 10 ** 6, 10 ** 9 - 1))
        elif choice == 1:   # line sums near 9 digits
            for i in range(1, NLINE + 1):
                put(rec, LF["line_code"][i], text(rng, 4))
                put_num(rec, LF["line_count"][i], rng.randint(1, 9))
                put(rec, LF["line_unit_amount"][i], digits(rng, 9, 10 ** 7, 3 * 10 ** 8))
        elif choice == 2:   # heavy entries: entry results and totals near 9 digits
            for i in range(1, NCODE + 1):
                put(rec, CF["entry_code"][i], text(rng, 5))
                put(rec, CF["entry_weight"][i], digits(rng, 6, 500000, 999999))
                put_num(rec, CF["entry_count"][i], 10)
            self.line_total(rec, rng.randint(5, 12))
        elif choice == 3:   # the largest weights, counts shared out up to 60
            n = rng.randint(1, NCODE)
            counts = [0] * NCODE
            for _ in range(rng.choice((60, 60, 30, 59))):
                counts[rng.randrange(n)] += 1
            put(rec, C["option_flag"], bytes([rng.choice(b"YN")]))
            put(rec, C["option_count"], digits(rng, 3, 1, 999))
            for i in range(1, NCODE + 1):
                put(rec, CF["entry_code"][i], text(rng, 5) if i <= n else b"     ")
                put(rec, CF["entry_weight"][i], digits(rng, 6, 950000, 999999))
                put_num(rec, CF["entry_count"][i], counts[i - 1])
            self.line_total(rec, rng.randint(5, 12))
        elif choice == 4:   # low-count lines whose total passes 9 digits
            self.line_total(rec, 0)
            for i in range(1, rng.randint(2, 4) + 1):
                put(rec, LF["line_code"][i], text(rng, 4))
                put_num(rec, LF["line_count"][i], 1)
                put(rec, LF["line_unit_amount"][i], digits(rng, 9, 3 * 10 ** 8, 10 ** 9 - 1))
        else:               # variant D with a large option count
            put(rec, C["option_flag"], b"Y")
            put(rec, CF["entry_code"][2], text(rng, 5))
            put(rec, C["option_count"], digits(rng, 3, 500, 999))
            put(rec, CF["entry_weight"][rng.randint(1, 2)], digits(rng, 6, 900000, 999999))
            self.line_total(rec, rng.randint(5, 12))

    def entry_result_at_width(self, rec, factor):
        """Variant A or B with the entry's adjusted share just inside 9 digits, so
        that only the add-on and the fixed share carry the result past them."""
        rng = self.rng
        base = model.BASE_PAIRS[True][0]
        put(rec, C["rate_indicator"], b"0")
        put(rec, C["option_flag"], bytes([rng.choice(b"YN")]))
        put(rec, CF["entry_code"][2], b"     ")
        for i in range(1, NCODE + 1):
            put_num(rec, CF["entry_count"][i], 60 if i == 1 else 0)
        self.line_total(rec, rng.randint(5, 12))
        limit = 10 ** 9
        for weight in range(999999, 0, -997):
            wb = model.rnd(weight * base, 4)
            adj = model.rnd(factor * model.ADJUSTED_SHARE * wb, 9)
            if adj < limit:
                fix = model.rnd(model.FIXED_SHARE * wb, 5)
                if adj + fix + 56142 >= limit:
                    put_num(rec, CF["entry_weight"][1], weight)
                    group = bytearray(rec[CF["group_code"][1].span])
                    group[4] = ord("X")
                    put(rec, CF["group_code"][1], bytes(group))
                return

    def low_count(self, rec):
        rng = self.rng
        self.line_total(rec, rng.randint(0, 4))
        group = bytearray(rec[CF["group_code"][1].span])
        group[0] = rng.choice(b"12 3")
        put(rec, CF["group_code"][1], bytes(group))
        if rng.randrange(2):
            put(rec, C["start_date"], rec[C["end_date"].span])

    def validation(self, rec):
        rng = self.rng
        r = rng.randrange(6)
        if r == 0:
            put(rec, C["type_code"], rng.choice((b"   ", b"32g", b"323", text(rng, 3))))
        elif r == 1:
            end = bytes(rec[C["end_date"].span])
            bigger = bytearray(end)
            bigger[-1] = min(255, bigger[-1] + 1)
            put(rec, C["start_date"], bytes(bigger))
        elif r == 2:
            put(rec, LF["line_code"][1], b"    ")
        elif r == 3:
            put(rec, C["option_flag"], b"Y")
            put(rec, CF["entry_code"][2], text(rng, 5))
            put(rec, C["option_count"], rng.choice((b"000", b"   ", b"0A1", b"001", b"999")))
        elif r == 4:
            put(rec, C["option_flag"], bytes([rng.choice(b"yn X")]))
            self.line_total(rec, rng.randint(3, 8))
        else:
            put(rec, CF["entry_code"][1], b"    " + bytes([rng.choice(b" \x00A")]))

    def variant_b(self, rec):
        rng = self.rng
        put(rec, C["option_flag"], b"Y")
        put(rec, CF["entry_code"][2], b"     ")
        put_num(rec, CF["entry_count"][1], rng.choice((1, 2, 7, 30, 59, 60, 0)))
        self.line_total(rec, rng.randint(5, 15))

    # --------------------------------------------------------- random kinds
    def random_record(self):
        rng = self.rng
        rec = bytearray(garbage(rng, L.CALC_SIZE))
        if rng.randrange(2):     # printable variant: digits, spaces, letters
            alphabet = b"0123456789 0123456789 YNSXB"
            rec = bytearray(rng.choices(alphabet, k=L.CALC_SIZE))
            put(rec, C["type_code"], rng.choice(SPLIT + TABLE))
        return rec

    def one_byte_changed(self):
        rng = self.rng
        rec = self.realistic()
        rec[rng.randrange(L.CALC_SIZE)] = rng.choice((rng.randrange(256), ord(" "), ord("0"),
                                                      ord("9"), ord("A")))
        return rec

    def group(self, size):
        """(version, adjustment, [records]) of one group."""
        version, adjust = self.blocks()
        rng = self.rng
        recs = []
        for _ in range(size):
            kind = rng.randrange(10)
            if kind < 4:
                rec = self.realistic()
            elif kind < 7:
                rec = self.edge(adjust)
            elif kind < 8:
                rec = self.random_record()
            else:
                rec = self.one_byte_changed()
            recs.append(bytes(rec))
        return version, adjust, recs
