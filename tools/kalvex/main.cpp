// SPDX-License-Identifier: MIT
// kalvex: codes files and pipes with the Kalvex ciphers, byte for byte as the
// library's exports do, and prints IDEA subkey tables.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "coder.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "hex.hpp"
#include "identify_command.hpp"
#include "kalvex.hpp"
#include "pieces.hpp"
#include "progress.hpp"
#include "secret.hpp"
#include "selftest.hpp"
#include "watchdog.hpp"
#include "worker_pool.hpp"

namespace kalvex::tool {
namespace {

// The text after the options in `kalvex --help`: examples, then the exit
// codes from their one list, then what a failure leaves behind. Each command's
// own --help ends with its own examples instead.
std::string HelpFooter() {
    std::string text =
        "Examples:\n"
        "  kalvex encode --cipher des --key-file my.key --in data.txt --out data.des\n"
        "  kalvex decode --cipher des --key-file my.key --in data.des --out data.txt\n"
        "  kalvex decode --cipher rc4 --key 0102030405 --pieces 10,14 < data.rc4 > data.txt\n"
        "  kalvex encode --cipher aes --key-file - --in a.txt --out a.aes  (key typed twice)\n"
        "  kalvex subkeys --key 000102030405060708090a0b0c0d0e0f\n"
        "  kalvex identify --in data.bin --keys-file candidates.txt  (which key, which cipher)\n"
        "Run 'kalvex COMMAND --help' for a command's options.\n"
        "DES and IDEA code whole 8-byte blocks, AES whole 16-byte blocks; the bytes after the\n"
        "last whole block stay as they are (a warning says how many).\n\n"
        "Exit codes:\n";
    for (const ExitCodeText& entry : kExitCodes) {
        std::string code = std::to_string(static_cast<int>(entry.code));
        code.resize(std::max<std::size_t>(code.size(), 3), ' ');
        text += "  " + code + " " + entry.meaning + "\n";
    }
    text +=
        "A file given with --out appears only when all went well; a failure leaves no\n"
        "partial or truncated file.\n";
    return text;
}

constexpr char kBlockNote[] =
    "DES and IDEA code whole 8-byte blocks, AES whole 16-byte blocks; the bytes after the\n"
    "last whole block stay as they are (a warning says how many; --strict refuses them).\n";

std::string EncodeFooter() {
    return std::string(
               "Examples:\n"
               "  kalvex encode --cipher des --key-file my.key --in data.txt --out data.des\n"
               "  kalvex encode --cipher aes --key-file - --in a.txt --out a.aes  (key typed "
               "twice)\n"
               "  kalvex encode --cipher idea --key-file my.key --strict --in a.bin --out a.idea\n"
               "  kalvex encode --cipher rc4 --key 0x0102030405 --piece-size 4096 < a > a.rc4\n") +
           kBlockNote + "Exit codes: see kalvex --help.\n";
}

std::string DecodeFooter() {
    return std::string(
               "Examples:\n"
               "  kalvex decode --cipher des --key-file my.key --in data.des --out data.txt\n"
               "  kalvex decode --cipher rc4 --key 0102030405 --pieces 10,14 < data.rc4 > "
               "data.txt\n"
               "  kalvex decode --cipher rc4 --key-file k.bin --key-format raw --pieces-file "
               "lengths.txt --in a.rc4 --out a\n") +
           kBlockNote + "Exit codes: see kalvex --help.\n";
}

constexpr char kSubkeysFooter[] =
    "Examples:\n"
    "  kalvex subkeys --key 000102030405060708090a0b0c0d0e0f\n"
    "  kalvex subkeys --key-file idea.key --decrypt --format hex\n"
    "Exit codes: see kalvex --help.\n";

// Where the key comes from: --key HEX or --key-file FILE, exactly one.
struct KeySource {
    std::string hex;
    std::string file;
    std::string format = "hex";
    CLI::Option* hex_option = nullptr;
    CLI::Option* file_option = nullptr;
    CLI::Option* format_option = nullptr;

    void AddTo(CLI::App& app) {
        hex_option = app.add_option("--key", hex,
                                    "key in hex, as 0123456789abcdef, 0x0123456789ABCDEF or "
                                    "01:23:45:67:89:ab:cd:ef (other users can see it in the "
                                    "process list; prefer --key-file)");
        file_option = app.add_option("--key-file", file,
                                     "file holding the key in hex as --key takes it, CRLF and a "
                                     "UTF-8 byte-order mark allowed ('-': standard input, read "
                                     "without echo on a terminal)");
        format_option =
            app.add_option("--key-format", format,
                           "hex (the default) or raw: the key file holds the key's own bytes")
                ->check(CLI::IsMember({"hex", "raw"}));
        hex_option->excludes(file_option);
    }

    // With `confirm`, a key typed at a terminal is asked for twice and must
    // be typed the same both times: a typing error when encoding would make
    // the data unreadable.
    SecretBytes Read(bool confirm = false) {
        if (hex_option->count() == 0 && file_option->count() == 0) {
            throw ToolError(kExitUsage, "give the key with --key HEX or --key-file FILE");
        }
        const KeyFormat key_format = format == "raw" ? KeyFormat::kRaw : KeyFormat::kHex;
        if (key_format == KeyFormat::kRaw && file_option->count() == 0) {
            throw ToolError(kExitUsage, "--key-format raw is for --key-file (--key takes hex)");
        }
        if (file_option->count() != 0) {
            SecretBytes key = ReadKeyFile(file, key_format);
            if (confirm && file == "-" && isatty(STDIN_FILENO) != 0) {
                std::fputs("Type the key again to confirm. ", stderr);
                const SecretBytes again = ReadKeyFile(file, key_format);
                if (!SameBytes(key, again)) {
                    throw ToolError(kExitUsage, "the two keys typed differ; nothing was encoded");
                }
            }
            return key;
        }
        SecretBytes key = ParseHex(hex, "--key");
        WipeString(hex);
        // The parser keeps its own copy of every value it read.
        for (const std::string& value : hex_option->results()) {
            WipeString(const_cast<std::string&>(value));
        }
        return key;
    }

  private:
    // Compares without stopping at the first difference.
    static bool SameBytes(const SecretBytes& a, const SecretBytes& b) {
        if (a.size() != b.size()) return false;
        unsigned difference = 0;
        for (std::size_t k = 0; k < a.size(); ++k) difference |= a.view()[k] ^ b.view()[k];
        return difference == 0;
    }
};

// Overwrites the value of --key in the process's own argument strings, so the
// key does not stay readable in /proc/PID/cmdline while the tool runs.
void HideKeyArguments(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--key") == 0 && k + 1 < argc) {
            std::memset(argv[k + 1], 'x', std::strlen(argv[k + 1]));
        } else if (std::strncmp(argv[k], "--key=", 6) == 0) {
            std::memset(argv[k] + 6, 'x', std::strlen(argv[k] + 6));
        }
    }
}

struct CodeOptions {
    std::string cipher;
    KeySource key;
    std::string in = "-";
    std::string out = "-";
    CLI::Option* out_option = nullptr;
    bool force = false;
    bool no_progress = false;
    bool strict = false;
    bool quiet = false;
    std::vector<std::string> pieces;
    std::string pieces_file;
    std::string piece_size;
    CLI::Option* pieces_option = nullptr;
    CLI::Option* pieces_file_option = nullptr;
    CLI::Option* piece_size_option = nullptr;
    std::string threads;
    CLI::Option* threads_option = nullptr;
};

// The block ciphers leave the bytes after the last whole block as they are,
// as the library's array functions do; say so, since those bytes are not
// protected (or, decoding, were never encrypted).
void WarnAboutTail(Cipher cipher, bool encode, std::uint64_t total) {
    const std::size_t block = BlockSize(cipher);
    const std::uint64_t tail = total % block;
    if (tail == 0) return;
    const char* name = cipher == Cipher::kDes ? "DES" : cipher == Cipher::kIdea ? "IDEA" : "AES";
    const bool one = tail == 1;
    std::fprintf(stderr,
                 "kalvex: warning: the last %llu byte%s (of %llu) %s copied %s: %s codes "
                 "whole %zu-byte blocks only\n",
                 static_cast<unsigned long long>(tail), one ? "" : "s",
                 static_cast<unsigned long long>(total), one ? "was" : "were",
                 encode ? "unencrypted" : (one ? "as it was" : "as they were"), name, block);
}

CLI::App* AddCodeCommand(CLI::App& app, const char* name, const char* help, CodeOptions& o) {
    CLI::App* sub = app.add_subcommand(name, help);
    sub->add_option("--cipher", o.cipher, "des, idea, aes or rc4 (any case)")
        ->required()
        ->transform(CLI::IsMember({"des", "idea", "aes", "rc4"}, CLI::ignore_case));
    o.key.AddTo(*sub);
    sub->add_option("--in", o.in, "input file, '-' for standard input (the default)");
    o.out_option = sub->add_option("--out", o.out,
                                   "output file, '-' for standard output (the default, but not "
                                   "to a terminal unless given)");
    sub->add_flag("--force", o.force, "replace an existing output file");
    sub->add_flag("--strict", o.strict,
                  "refuse an input that ends in a partial block, whose bytes would stay as "
                  "they are (exit code 11; they are not written)");
    // Split by ParsePieceList, which refuses empty fields that the
    // parser's own delimiter would drop.
    o.pieces_option = sub->add_option("--pieces", o.pieces,
                                      "RC4 only: the lengths in bytes of the CodeRC4 calls the "
                                      "data was coded in, N,N,... adding up to the input's length");
    o.pieces_file_option = sub->add_option("--pieces-file", o.pieces_file,
                                           "RC4 only: --pieces read from a file, the lengths "
                                           "separated by commas, blanks or newlines");
    o.piece_size_option =
        sub->add_option("--piece-size", o.piece_size,
                        "RC4 only: a CodeRC4 call every N bytes, the last one taking what remains");
    o.pieces_option->excludes(o.pieces_file_option)->excludes(o.piece_size_option);
    o.pieces_file_option->excludes(o.piece_size_option);
    o.threads_option = sub->add_option(
        "--threads", o.threads,
        "code on N threads while reading and writing (RC4 on one); 1: one thing after another "
        "(default: KALVEX_THREADS, else the CPUs the process may use)");
    sub->add_flag("--no-progress", o.no_progress, "never draw the progress bar");
    return sub;
}

int RunCode(CodeOptions& o, bool encode) {
    CodingJob job;
    job.cipher = ParseCipher(o.cipher);
    job.encode = encode;
    job.strict = o.strict;
    job.threads =
        o.threads_option->count() != 0 ? ParseThreads(o.threads, "--threads") : DefaultThreads();
    for (const CLI::Option* option : {o.pieces_option, o.pieces_file_option, o.piece_size_option}) {
        if (option->count() != 0 && job.cipher != Cipher::kRc4) {
            throw ToolError(kExitUsage, option->get_name() + " is for --cipher rc4 only");
        }
    }
    if (o.out_option->count() == 0 && isatty(STDOUT_FILENO) != 0) {
        throw ToolError(kExitUsage,
                        "standard output is a terminal: give --out FILE (or --out - to write the "
                        "coded bytes to the terminal all the same)");
    }
    // A key file or a pieces file that is the standard input (/dev/stdin,
    // /proc/self/fd/0) would eat the data coming that way.
    const bool data_on_stdin = IsStandardInput(o.in);
    if (data_on_stdin && o.key.file_option->count() != 0 && IsStandardInput(o.key.file)) {
        throw ToolError(kExitUsage, "the key file and the input cannot both be standard input");
    }
    if (data_on_stdin && o.pieces_file_option->count() != 0 && IsStandardInput(o.pieces_file)) {
        throw ToolError(kExitUsage, "the pieces file and the input cannot both be standard input");
    }
    if (o.pieces_option->count() != 0) job.pieces = ParsePieceList(o.pieces);
    if (o.pieces_file_option->count() != 0) job.pieces = ReadPiecesFile(o.pieces_file);
    if (o.piece_size_option->count() != 0) {
        job.piece_size = ParsePieceSize(o.piece_size);
        CheckPieceSize(job.piece_size);
    }
    const SecretBytes key = o.key.Read(encode);
    CheckKey(job.cipher, key);
    Input in(o.in);
    if (!job.pieces.empty() && in.size()) CheckPieces(job.pieces, *in.size());
    if (job.strict && in.size()) CheckWholeBlocks(job.cipher, encode, *in.size());
    try {
        Output out(o.out, o.force, in);
        Progress progress(in.size(), !o.no_progress);
        // Decoding keeps the first 64 KiB it produced for the hint below.
        SecretBytes head;
        if (!encode && !o.quiet) head.Reserve(std::size_t{1} << 16);
        const std::uint64_t total =
            Stream(job, key, in, out, progress, encode || o.quiet ? nullptr : &head);
        out.Commit();
        WarnAboutTail(job.cipher, encode, total);
        if (!encode && !o.quiet && LooksRandom(head.view(), BlockSize(job.cipher))) {
            std::fputs(
                "kalvex: the output looks like random data: a wrong key or cipher? "
                "`kalvex identify` can tell\n",
                stderr);
        }
    } catch (const ToolError& e) {
        // A reader that closed the pipe early (`kalvex ... | head -c 64`)
        // ends the run without a message, as every filter does.
        if (e.code() == kExitOutput && o.out == "-" && StdoutReaderGone()) return kExitOutput;
        throw;
    }
    return kExitOk;
}

struct SubkeyOptions {
    KeySource key;
    bool decrypt = false;
    std::string format = "table";
};

// Prints the 52 words by round: six per round, then the four of the output
// transformation. The hex format is the table as a SubKeys buffer holds it
// (104 bytes, each word least significant byte first).
int RunSubkeys(SubkeyOptions& o) {
    const SecretBytes key = o.key.Read();
    try {
        const IdeaSubKeys table(key.view(), o.decrypt ? IdeaSubKeys::Direction::kDecrypt
                                                      : IdeaSubKeys::Direction::kEncrypt);
        const auto words = table.words();
        if (o.format == "hex") {
            for (std::uint16_t w : words) std::printf("%02x%02x", w & 0xff, w >> 8);
            std::printf("\n");
            return kExitOk;
        }
        std::printf("IDEA %s subkeys (52 words, hex)\n", o.decrypt ? "decryption" : "encryption");
        for (std::size_t r = 0; r < 9; ++r) {
            const std::size_t n = r < 8 ? 6 : 4;
            std::printf(r < 8 ? "round %zu: " : "output:  ", r + 1);
            for (std::size_t k = 0; k < n; ++k) std::printf(" %04x", words[6 * r + k]);
            std::printf("\n");
        }
    } catch (const std::invalid_argument& e) {
        throw ToolError(kExitKeyLength, e.what());
    }
    return kExitOk;
}

int Main(int argc, char** argv) {
    CLI::App app{"kalvex: DES, IDEA, AES-128 and RC4, byte for byte as the legacy Kalvex.dll",
                 "kalvex"};
    app.set_version_flag("--version", "kalvex " KALVEX_VERSION);
    app.footer(HelpFooter());
    app.require_subcommand(1);

    CodeOptions encode, decode;
    CLI::App* encode_cmd = AddCodeCommand(app, "encode", "encrypt a file or a stream", encode);
    encode_cmd->footer(EncodeFooter());
    CLI::App* decode_cmd = AddCodeCommand(app, "decode", "decrypt a file or a stream", decode);
    decode_cmd->footer(DecodeFooter());
    decode_cmd->add_flag("--quiet", decode.quiet, "no hint when the output looks like random data");
    IdentifyOptions identify;
    CLI::App* identify_cmd = AddIdentifyCommand(app, identify);

    SubkeyOptions subkeys;
    CLI::App* subkeys_cmd = app.add_subcommand("subkeys", "print the IDEA subkey table of a key");
    subkeys.key.AddTo(*subkeys_cmd);
    subkeys_cmd->add_flag("--decrypt", subkeys.decrypt,
                          "the decryption table (default: encryption)");
    subkeys_cmd
        ->add_option("--format", subkeys.format,
                     "table (by round) or hex (the 104 bytes of a SubKeys buffer)")
        ->check(CLI::IsMember({"table", "hex"}));
    subkeys_cmd->footer(kSubkeysFooter);

    CLI::App* selftest_cmd =
        app.add_subcommand("selftest", "check every export against known answers");
    selftest_cmd->footer("Exit codes: 0 every known answer right, 1 a wrong one.\n");

    // CLI11 would only say that a command is missing.
    if (argc > 1 && argv[1][0] != '-') {
        try {
            app.get_subcommand(argv[1]);
        } catch (const CLI::OptionNotFound&) {
            throw ToolError(kExitUsage, std::string("unknown command '") + argv[1] +
                                            "' (encode, decode, identify, subkeys or selftest)");
        }
    }
    ProtectProcess();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        // The stray argument may be a key typed without --key: never repeated.
        // A file name without --in or --out is the other usual slip.
        std::fprintf(stderr,
                     "kalvex: unexpected argument (not shown, as it may be a key; give a key "
                     "with --key HEX or --key-file FILE, the input with --in FILE and the "
                     "output with --out FILE)\nRun 'kalvex --help' for the usage.\n");
        return kExitUsage;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::fprintf(stderr, "kalvex: %s\nRun 'kalvex --help' for the usage.\n", e.what());
        return kExitUsage;
    }
    HideKeyArguments(argc, argv);
    // The parser's temporaries on the stack held the arguments, the key too.
    BurnStack();

    if (*encode_cmd) return RunCode(encode, true);
    if (*decode_cmd) return RunCode(decode, false);
    if (*identify_cmd) return RunIdentify(identify);
    if (*subkeys_cmd) return RunSubkeys(subkeys);
    if (*selftest_cmd) return RunSelftest() ? kExitOk : kExitSelftestFailed;
    return kExitUsage;
}

}  // namespace
}  // namespace kalvex::tool

int main(int argc, char** argv) {
    if (kalvex::tool::IsWatchdogCall(argc, argv)) kalvex::tool::RunWatchdog();
    try {
        return kalvex::tool::Main(argc, argv);
    } catch (const kalvex::tool::ToolError& e) {
        std::fprintf(stderr, "kalvex: %s\n", e.what());
        return e.code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalvex: %s\n", e.what());
        return kalvex::tool::kExitOutput;
    }
}
