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


# CRC-8 of the frames (x^8 + x^6 + x + 1, MSB first, masked to 7 bits), for the serial seeds.
def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0x43) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc & 0x7F


def wire(frame):
    return [0xFF] + frame + [crc8(frame), 0xFF, 0x00]


# Serial line (first byte: the own station) and the link layer behind it: a good frame with
# an ident and a mark, our own echo, a wrong check byte, a run past the buffer, a frame cut.
station = [0x38, 0x08] + pack7 + [0x41]
put("serial", "good_ident_mark", [8] + wire([0x38, 0x89] + [0x08] + pack7 + [0x42]))
put("serial", "echo", [8] + wire([0x83, 0x08] + pack7))
put("serial", "bad_check", [8, 0xFF] + station + [0x00, 0xFF, 0x00])
put("serial", "long_run", [8, 0xFF] + [0x11] * 120 + wire(station))
put("serial", "cut", [8] + wire(station)[:6] + wire(station))
put("linklayer", "good_ident_mark", wire([0x38, 0x89] + [0x08] + pack7 + [0x42]))
put("linklayer", "two_frames", wire(station) + wire([0x38, 0x08] + pack7))
put("linklayer", "noise", [0xFF, 0x00, 0xFF, 0xFF, 0x13] * 10 + wire(station))


# The link layer's input is reads: a byte n, then the n % 64 + 1 bytes read at once.
def reads(stream, size):
    out = []
    for i in range(0, len(stream), size):
        chunk = stream[i:i + size]
        out += [len(chunk) - 1] + chunk
    return out


# Our own frames heard back (source 8): packs, marks only, an ident; none may be queued. A
# frame to all, one read a byte at a time, and one behind a run past the buffer.
put("linklayer", "echo", reads(wire([0x83, 0x08] + pack7), 5))
put("linklayer", "echo_marks_only", reads(wire([0x83, 0x41, 0x42]), 64))
put("linklayer", "echo_ident", reads(wire([0x83, 0x89, 0x08] + pack7 + [0x42]), 64))
put("linklayer", "to_all", reads(wire([0x3F, 0x8A, 0x08] + pack7), 64))
put("linklayer", "byte_by_byte", reads(wire(station), 1))
put("linklayer", "past_buffer", reads([0xFF] + [0x11] * 120 + wire(station), 64))

# Remote datagrams: raw bytes, and (odd first byte) clear text that gets a right check sum:
# a record, a length past the blocks, acknowledgements past the data.
put("datagram", "raw", [0] + list(range(64)))
put("datagram", "record", [1, 20, 0, 0, 0, 0, 0x08] + pack7 + [0] * 6)
put("datagram", "length_past_blocks", [1, 250, 0, 0, 4, 0] + [7] * 40)
put("datagram", "acks_past_data", [1, 12, 0, 0, 3, 9, 9, 9, 9, 9, 9, 9])


# Command-0 data packets in clear text: L, ident, acks, type 1, command 0, pack records
# (h = 4, subnet, priority, R = pack length + 1, pack), the acks last. One record that ends at
# the data's end; two records before three acks; a record whose R runs one byte into the acks;
# a record of the longest R (59) and one past it (60); a tail of two bytes after a record;
# acks that fill the data and one ack more than it holds.
def rmt_record(subnet, pack, r=None):
    return [0x04, subnet & 0xFF, subnet >> 8, 0x0F, len(pack) + 1 if r is None else r] + pack


def rmt_data(records, acks=()):
    body = [b for rec in records for b in rec]
    return [1, 5 + len(body) + len(acks), 0, len(acks), 1, 0] + body + list(acks)


put("datagram", "one_record", rmt_data([rmt_record(5, pack7)]))
put("datagram", "two_records_acks", rmt_data([rmt_record(5, pack7), rmt_record(0x1234, pack7)], [7, 8, 9]))
put("datagram", "record_into_acks", rmt_data([rmt_record(5, pack7, 9)], [7, 8]))
long_pack = [0x3F, 0x3F, 0x01, 0x17, 0x00, 0x19] + [0x21] * 52
put("datagram", "longest_record", rmt_data([rmt_record(5, long_pack)]))
put("datagram", "record_past_longest", rmt_data([rmt_record(5, long_pack + [0x21])]))
put("datagram", "short_tail", rmt_data([rmt_record(5, pack7), [0x04, 0x05]]))
put("datagram", "acks_fill_data", rmt_data([], [1, 2, 3]))
put("datagram", "acks_one_past_data", [1, 8, 0, 4, 1, 0, 1, 2, 3])

# Configuration pieces: number, index, flags (1 = last), UTF-16LE text.
def piece(number, index, last, text):
    body = text.encode("utf-16-le")
    return [number & 0xFF, number >> 8, index & 0xFF, index >> 8, 1 if last else 0, 0] + list(body)

put("pieces", "in_order", [len(piece(1, 1, False, "<D>"))] + piece(1, 1, False, "<D>") +
    [len(piece(1, 2, True, "</D>"))] + piece(1, 2, True, "</D>"))
put("pieces", "gap_then_last", [0] + piece(1, 5, True, "x") + [0] + piece(1, 0, False, ""))
put("pieces", "short", [1, 2, 3])

# The network document: the sample's shape, an external entity naming the marker file, a
# name windows-1251 cannot hold, a nesting past the cap, a broken file.
entity = ('<?xml version="1.0"?><!DOCTYPE Disp [<!ENTITY x SYSTEM "file:///tmp/zorv-fuzz-entity">]>'
          '<Disp Number="0" Name="&x;"><Pult Number="1" Name="&x;"/></Disp>')
sample = ('<?xml version="1.0" encoding="windows-1251"?>\n<Disp Number="0" Name=" Диспетчерская ">\n'
          '<Pult Number="100" Name="Район 1" Default="1">\n<Um Number="0" NoAdmin="0">\n'
          '<Slot Number="2" TypSlot="5">\n<TabLinkNet>\n<LinkNet UM="5" Slot="3"/>\n</TabLinkNet>\n'
          '<TabLinkVELN VolRec="5" VolPlay="7">\n<LinkVELN Number="1" UM="5" Slot="3" IP="192.168.1.10" '
          'MAC="0011223344AA" DataPort="5100" VoicePort="5200"/>\n</TabLinkVELN>\n<TabDev>\n<Dev Addr="1"/>\n'
          '</TabDev>\n</Slot>\n</Um>\n</Pult>\n</Disp>\n')
put("netxml", "sample_1251", sample.encode("cp1251"))
put("netxml", "entity", entity.encode())
put("netxml", "name_not_1251", '<?xml version="1.0" encoding="UTF-8"?><Disp Number="0" Ü="1" Name="a😀"/>'.encode())
put("netxml", "deep", ("<Disp>" + "<a>" * 80 + "</a>" * 80 + "</Disp>").encode())
put("netxml", "broken", b'<Disp Number="1"')

# The handheld files: a console's Param.XML, a node's Connect*.XML, an entity, a name
# windows-1251 cannot hold.
put("handheld", "param", ('<?xml version="1.0" encoding="windows-1251"?>\n<Disp Name="Пульт" Number="0" '
                          'AddrServ="10.0.0.5" PortServ="5000" User="op" PassWd="12" SubNet="5" UM="3" '
                          'Slot="2" Addr="7"/>\n').encode("cp1251"))
put("handheld", "node", '<?xml version="1.0"?><D N="Корень" T="10" I="0"><D N="a" T="1" I="1"/></D>'.encode())
put("handheld", "entity", entity.replace("Disp", "D").encode())
put("handheld", "name_not_1251", '<?xml version="1.0" encoding="UTF-8"?><Disp Name="x" Ü="1"/>'.encode())
put("handheld", "unicode_name_past_bmp", '<?xml version="1.0" encoding="UTF-8"?><D N="x" a😀="1"/>'.encode())

# IAP answers (sextets after the marker): a short header, an error, a general record.
put("iap", "short", [1, 2, 3])
put("iap", "error", [0x21, 0x00, 0x00, 0x01, 0x05])
put("iap", "general", [0x01, 0x00, 0x00, 0x00] + [0x3F, 0x01] * 20)

# Firmware images: empty, one fragment, one byte past it.
put("firmware", "empty", [])
put("firmware", "one_fragment", list(range(32)))
put("firmware", "odd", list(range(33)))

# Parameter and NVRAM words: (number, three sextets) groups, negative and past 63.
put("words", "groups", [0, 1, 2, 3, 63, 0x3F, 0x3F, 0x3F, 64, 5, 6, 7, 0xFF, 1, 1, 1])

# Scenario lines: a step, a comment, a slot past 7, a line past the longest.
put("scenario", "steps", b"100 1:5:3:1:5 02 12\r\n# comment\n50 1:5:9:1:5 00\n0 1:5:3:1:10 00 00\n")
put("scenario", "too_long", b"1 1:5:3:1:5 " + b"00 " * 80 + b"\n")
put("scenario", "no_line_end", b"100 1:5:3:1:5 02 12")

# Hand-off records: values in range and strings without zero bytes; values out of range.
def i32(v):
    return list((v & 0xFFFFFFFF).to_bytes(4, "little"))

record = i32(1) + i32(0) + i32(65541) + i32(5) + i32(3) + i32(1) + i32(1) + i32(0) + i32(1) + i32(-1)
put("handoff", "no_terminators", record + list(b"L" * 128) + list(b"I" * 16) + list(b"F" * 401))
put("handoff", "out_of_range", i32(0) * 3 + i32(300) + i32(16) + i32(0) + [0] * 560)
put("handoff", "cyrillic", record + list("Дом".encode("cp1251")) + [0] * 125 + list("Лифт".encode("cp1251")))

# Scenara scripts: a step with an answer, nested answers, an unclosed block, a CR in keys.
anything = "?" * 32
put("script", "step", ("1;5{{" + anything + "}}").encode())
put("script", "nested", ("2;3;4{{" + anything + "}{1;1{{" + anything + "}}}}").encode())
put("script", "unclosed", ("1;5{{" + anything).encode())
put("script", "keys_cr", ("\r;1{{" + anything + "}}").encode())

# Vocalis: one byte picks a tick, a click or a frame (then its length and bytes).
put("vocalis", "frames", [5, 12, 0x7F, 0x0A, 0x3F, 0x0F, 0x05, 0x07, 0x03, 0x1A, 0x00, 0x0B, 0x00, 0x0C, 0, 2, 1, 3])
put("vocalis", "ticks_and_clicks", [0, 1, 0, 1, 1, 0, 2, 3, 50, 4] * 3)

# Key base files: 32 digits with blanks past 128 bytes, a blank inside, letters.
digits = b"000102030405060708090a0B0c0D0e0F"
put("keybase", "trailing_blanks", digits + b" " * 120 + b"\n")
put("keybase", "leading_lines", b"\n" * 10 + digits)
put("keybase", "blank_inside", digits[:10] + b" " + digits[10:])
put("keybase", "not_hex", b"zz" + digits[2:])

# Hexadecimal readers: a MAC, a byte, mixed case, a bad digit.
put("hex", "mac", b"0011223344AA")
put("hex", "byte", b"FF")
put("hex", "mixed", b"a1B2c3D4e5F6")
put("hex", "bad", b"0G")

# Display frames and lift-state records as packs: a unit display (26/14, 18 bytes), a
# station display (54 bytes), a main state (26/10).
put("display", "unit", [0x3F, 0x3F, 0x05, 0x07, 0x03, 0x1A, 0x0E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x20, 0x00])
put("display", "station", [0x3F, 0x3F, 0x05, 0x07, 0x03, 0x1A, 0x0E] + [0x21] * 45 + [0x00, 0x00])
put("display", "short", [0x3F, 0x3F, 0x05, 0x07, 0x03])
put("liftstate", "main", [0x3F, 0x3F, 0x05, 0x07, 0x03, 0x1A, 0x0A] + [0x11] * 24 + [0x00, 0x00])
put("liftstate", "type28", [0x3F, 0x3F, 0x05, 0x07, 0x03, 0x1C, 0x00] + [0x2A] * 12)
put("liftstate", "tiny", [0x01, 0x02, 0x03, 0x04, 0x05])

# Voice slots: each rate by the low two bits of the first byte, and a short last slot.
for rate in range(4):
    put("voice", "rate_%d" % rate, [rate] + [0x55] * 23)
put("voice", "short_slot", [0x00] * 24 + [0x02, 1, 2])

# Key files, as the password key file also reads them: 32 digits, 96 line ends and 72 × Z
# (past the first 128 bytes), CR LF, blanks around, 16 raw bytes, one byte past the cap.
put("keybase", "z_past_128", digits + b"\n" * 96 + b"Z" * 72)
put("keybase", "crlf", digits + b"\r\n")
put("keybase", "blanks_around", b" \t" + digits + b" \t\n")
put("keybase", "raw_16", bytes(range(16)))
put("keybase", "over_cap", b" " * (4097 - len(digits)) + digits)

# NVRAM: first byte bit 0 a lift unit, bits 1-2 the request, bit 3 a frame (else a file).
# Files: a whole lift-unit image (active, version 6.5.3), one byte short; link-controller
# images whole, of 33 bytes, empty and one byte past 2048.
unit = [0x41, 0x03] + [0] * 15 + [0x55] + [0] * 46
put("nvram", "unit_image", [0x01, 0x41, 0x03] + unit)
put("nvram", "unit_short", [0x01, 0x41, 0x03] + unit[:63])
put("nvram", "node_image", [0x00, 0, 0] + [i & 0xFF for i in range(2048)])
put("nvram", "node_33", [0x00, 0, 0] + [7] * 33)
put("nvram", "node_empty", [0x00, 0, 0])
put("nvram", "node_too_long", [0x00, 0, 0] + [1] * 2049)
# Frames from module 12, slot 5 (pack bytes 3, 5): a word read reply for word 5, a busy
# notice, a whole block reply at 32, one a byte short of whole and one with 12 of its 32 bytes.
word5 = [3, 5, 0, 8, 0, 26, 0, 0x3F, 5, 0x10, 0x23, 4]
put("nvram", "word_reply", [0x09, 5, 0x38, len(word5) + 1] + word5)
busy = [3, 5, 0, 8, 0, 31, 1, 1]
put("nvram", "busy_then_reply", [0x09, 5, 0x38, len(busy) + 1] + busy + [len(word5) + 1] + word5)
block = [3, 5, 0, 8, 0, 13, 32, 0, 32, 0] + [(i * 7) & 0x3F for i in range(44)]
put("nvram", "block_reply", [0x0C, 1, 0x38, len(block) + 1] + block)
put("nvram", "block_reply_byte_short", [0x0C, 1, 0x38, len(block)] + block[:-1])
short_block = block[:10 + 16]
put("nvram", "short_block_reply", [0x0C, 1, 0x38, len(short_block) + 1] + short_block)

# The remote receiver: (flags, length, bytes) per datagram; flags bit 0 = clear text with a
# right check sum, bit 1 = taken with the one before. An empty datagram, a short one, a
# record, the same record again (a repeat), two taken together.
record = [20, 0, 0, 1, 0, 0x08] + pack7 + [0] * 6
put("receiver", "empty_short_record", [0, 0] + [0, 3, 1, 2, 3] + [1, len(record)] + record)
put("receiver", "repeat", [1, len(record)] + record + [1, len(record)] + record)
put("receiver", "together", [1, len(record)] + record + [3, len(record)] + record + [2, 4, 9, 9, 9, 9])
put("receiver", "oversize", [0, 255] + [0x11] * 255)

# Mended properties: a scenario line with a negative delay; an echo of marks only.
put("scenario", "negative_delay", b"-5 1:5:3:1:5 02 12\n0 1:5:3:1:5 02 12\n")
put("serial", "echo_marks_only", [8] + wire([0x83, 0x41, 0x42]))
