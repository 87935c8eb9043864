#!/usr/bin/env python3
# Writes the seed inputs of the fuzz targets into corpus/<target>/. Each seed is a case the
# code must handle: the edge cases of the formats and the inputs fuzzing once found wrong.
# The wire seeds come from seed_wire.cpp, which uses the wire's own encoders.
import os

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# Packs: the short request, a notice with a whole byte in its value, the longest pack and one
# byte beyond it, an empty and a one-byte pack, a raw report with a whole address byte.
put("pack", "short_request", [0x00, 0x08, 0x01, 0x17, 0x00, 0x3A, 0x00])
put("pack", "notice_whole_byte", [0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x01, 0x80])
put("pack", "longest", [0x3F] * 63)
put("pack", "too_long", [0x3F] * 64)
put("pack", "empty", [])
put("pack", "one_byte", [0x05])
put("pack", "raw_report", [0x01, 0x17, 0x3F, 0x3F, 0x00, 29, 0x05, 0x85, 0x02, 1, 2, 3, 4, 0xFF])

# Frames: ident, marks and one pack; a mark before a byte that looks like an ident (the frame
# that a second split used to accept); a lone mark; an overlong frame; length bytes 5 and 60.
pack7 = [0x3F, 0x3F, 0x01, 0x17, 0x00, 0x19, 0x00]
put("frame", "ident_marks_pack", [0x10, 0x85, 0x08] + pack7 + [0x41, 0x43])
put("frame", "mark_then_ident_like", [0x10, 0x4C, 0x85, 0x08] + pack7)
put("frame", "lone_mark", [0x00, 0x40])
put("frame", "overlong", [0x10] + [0x08] + pack7 + [0x01] * 62)
put("frame", "length_5", [0x10, 0x05, 1, 2, 3, 4])
put("frame", "length_60", [0x10, 60] + [0] * 59)
put("frame", "header_only", [0x87])
put("frame", "empty", [])

# Switches, NUL-separated: the usual set, the manager, glued and blank values, a value past
# the int range, letters in both cases and the slash form.
def args(*items):
    return b"\0".join(item.encode("utf-8") for item in items)

put("switches", "unit", args("-n12", "-u5", "-s3", "-a2"))
put("switches", "manager", args("-r3", "-s1", "-cops"))
put("switches", "blank_value", args("-s", "3", "-c  host  "))
put("switches", "overflow", args("-n99999999999999999999", "-r-5", "-d-1"))
put("switches", "slash_upper", args("/S3", "/A7", "/R2147418112"))
put("switches", "cyrillic_host", args("-cдиспетчер", "-s0"))

# Code pages: Cyrillic text in both encodings, the one undefined windows-1251 byte (0x98),
# a bad UTF-8 sequence, and tag characters U+E0001 and U+E007F that iconv skips silently.
put("codepage", "cyrillic_utf8", "Нет ответа на запрос слова 13".encode("utf-8"))
put("codepage", "cyrillic_1251", "Выгрузка 6/32".encode("cp1251"))
put("codepage", "undefined_98", [0x41, 0x98, 0x42])
put("codepage", "bad_utf8", [0x41, 0xC3, 0x28, 0xE2, 0x82])
put("codepage", "tag_characters", "a\U000E0001b\U000E007Fc".encode("utf-8"))
put("codepage", "all_bytes", list(range(256)))
