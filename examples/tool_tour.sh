# SPDX-License-Identifier: MIT
# A DES key in a file, and a message of 24 bytes (three whole blocks).
printf '0123456789abcdef\n' > des.key
printf 'Meet me at the old mill.' > message.txt
kalvex encode --cipher des --key-file des.key --in message.txt --out message.des
kalvex decode --cipher des --key-file des.key --in message.des --out message.out
cmp message.txt message.out

# RC4 data that a host coded in two CodeRC4 calls, of 10 and 14 bytes:
kalvex encode --cipher rc4 --key 0102030405 --pieces 10,14 --in message.txt --out message.rc4
kalvex decode --cipher rc4 --key 0102030405 --pieces 10,14 --in message.rc4 | cmp - message.txt

# Through pipes (coded bytes go to a terminal only with --out -), and the
# IDEA subkey table of a key:
kalvex encode --cipher aes --key 000102030405060708090a0b0c0d0e0f <message.txt |
    kalvex decode --cipher aes --key 000102030405060708090a0b0c0d0e0f --out -
kalvex subkeys --key 000102030405060708090a0b0c0d0e0f
