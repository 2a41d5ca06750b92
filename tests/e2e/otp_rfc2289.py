"""RFC 2289 one-time passwords, computed independently of brevcmd for the test servers."""

import hashlib
import struct
from pathlib import Path

DICTIONARY = (Path(__file__).resolve().parents[2] / "src/connection/ftp/OtpDictionary.txt"
              ).read_text().split()
assert len(DICTIONARY) == 2048


def _md4(data: bytes) -> bytes:
    # Python's hashlib often lacks MD4 (OpenSSL 3 moved it out), so RFC 1320 is written out here.
    def rol(x, n):
        x &= 0xFFFFFFFF
        return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF

    length = len(data) * 8
    data += b"\x80" + b"\x00" * ((55 - len(data)) % 64) + struct.pack("<Q", length)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for off in range(0, len(data), 64):
        x = struct.unpack("<16I", data[off:off + 64])
        a, b, c, d = h
        for i in range(16):
            k, s = i, (3, 7, 11, 19)[i % 4]
            a, b, c, d = d, rol(a + ((b & c) | (~b & d)) + x[k], s), b, c
        for i in range(16):
            k, s = (i % 4) * 4 + i // 4, (3, 5, 9, 13)[i % 4]
            a, b, c, d = d, rol(a + ((b & c) | (b & d) | (c & d)) + x[k] + 0x5A827999, s), b, c
        order = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k, s = order[i], (3, 9, 11, 15)[i % 4]
            a, b, c, d = d, rol(a + (b ^ c ^ d) + x[k] + 0x6ED9EBA1, s), b, c
        h = [(v + w) & 0xFFFFFFFF for v, w in zip(h, (a, b, c, d))]
    return struct.pack("<4I", *h)


def _fold(algorithm: str, data: bytes) -> bytes:
    if algorithm == "md4":
        d = _md4(data)
    elif algorithm == "md5":
        d = hashlib.md5(data).digest()
    else:
        w = struct.unpack(">5I", hashlib.sha1(data).digest())
        return struct.pack("<2I", w[0] ^ w[2] ^ w[4], w[1] ^ w[3])
    return bytes(d[i] ^ d[i + 8] for i in range(8))


def key(algorithm: str, passphrase: str, seed: str, sequence: int) -> bytes:
    value = _fold(algorithm, (seed.lower() + passphrase).encode())
    for _ in range(sequence):
        value = _fold(algorithm, value)
    return value


def six_words(value: bytes) -> str:
    bits = int.from_bytes(value, "big")
    checksum = sum((bits >> i) & 3 for i in range(0, 64, 2)) & 3
    bits = bits << 2 | checksum
    return " ".join(DICTIONARY[(bits >> (55 - 11 * i)) & 0x7FF] for i in range(6))


def answer(algorithm: str, passphrase: str, seed: str, sequence: int) -> str:
    return six_words(key(algorithm, passphrase, seed, sequence))


if __name__ == "__main__":
    # RFC 2289 appendix C, one line per algorithm.
    assert answer("md4", "This is a test.", "TeSt", 99) == "NOTE OUT IBIS SINK NAVE MODE"
    assert answer("md5", "AbCdEfGhIjK", "alpha1", 1) == "FACT HOOF AT FIST SITE KENT"
    assert answer("sha1", "OTP's are good", "correct", 99) == "AURA ALOE HURL WING BERG WAIT"
    print(answer("md5", "s3cret-pw", "ke1234", 99))
