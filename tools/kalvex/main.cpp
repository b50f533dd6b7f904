// SPDX-License-Identifier: MIT
// kalvex: codes files and pipes with the Kalvex ciphers, byte for byte as the
// library's exports do, and prints IDEA subkey tables.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "coder.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "hex.hpp"
#include "identify_command.hpp"
#include "kalvex.hpp"
#include "progress.hpp"
#include "secret.hpp"
#include "selftest.hpp"

namespace kalvex::tool {
namespace {

// The text after the options in --help: examples, then the exit codes from
// their one list, then what a failure leaves behind.
std::string HelpFooter() {
    std::string text =
        "Examples:\n"
        "  kalvex encode --cipher des --key-file my.key --in data.txt --out data.des\n"
        "  kalvex decode --cipher des --key-file my.key --in data.des --out data.txt\n"
        "  kalvex decode --cipher rc4 --key 0102030405 --pieces 10,14 < data.rc4 > data.txt\n"
        "  kalvex encode --cipher aes --key-file - --in a.txt --out a.aes  (key typed twice)\n"
        "  kalvex subkeys --key 000102030405060708090a0b0c0d0e0f\n"
        "  kalvex identify --in data.bin --keys-file candidates.txt  (which key, which cipher)\n"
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

// Where the key comes from: --key HEX or --key-file FILE, exactly one.
struct KeySource {
    std::string hex;
    std::string file;
    CLI::Option* hex_option = nullptr;
    CLI::Option* file_option = nullptr;

    void AddTo(CLI::App& app) {
        hex_option = app.add_option("--key", hex,
                                    "key in hex (other users can see it in the process list; "
                                    "prefer --key-file)");
        file_option = app.add_option("--key-file", file,
                                     "file holding the key in hex ('-': standard input, read "
                                     "without echo on a terminal)");
        hex_option->excludes(file_option);
    }

    // With `confirm`, a key typed at a terminal is asked for twice and must
    // be typed the same both times: a typing error when encoding would make
    // the data unreadable.
    SecretBytes Read(bool confirm = false) {
        if (hex_option->count() == 0 && file_option->count() == 0) {
            throw ToolError(kExitUsage, "give the key with --key HEX or --key-file FILE");
        }
        if (file_option->count() != 0) {
            SecretBytes key = ReadKeyFile(file);
            if (confirm && file == "-" && isatty(STDIN_FILENO) != 0) {
                std::fputs("Type the key again to confirm. ", stderr);
                const SecretBytes again = ReadKeyFile(file);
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
    bool force = false;
    bool no_progress = false;
    bool quiet = false;
    std::vector<std::string> pieces;
    CLI::Option* pieces_option = nullptr;
};

// The --pieces lengths: whole numbers of bytes, given as N,N,... The check
// against the input's length and the call limit comes later (exit code 9).
std::vector<std::uint64_t> ParsePieces(const std::vector<std::string>& texts) {
    std::vector<std::uint64_t> pieces;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string& text = texts[k];
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error == std::errc::invalid_argument || stop != end) {
            throw ToolError(kExitUsage, "--pieces: piece " + std::to_string(k + 1) + " is '" +
                                            text +
                                            "', not a length in bytes (give whole numbers of bytes "
                                            "separated by commas, e.g. --pieces 10,14)");
        }
        if (error == std::errc::result_out_of_range) {
            throw ToolError(kExitUsage, "--pieces: piece " + std::to_string(k + 1) + " (" + text +
                                            " bytes) is far longer than any input");
        }
        pieces.push_back(value);
    }
    return pieces;
}

std::size_t BlockSize(Cipher cipher) {
    switch (cipher) {
        case Cipher::kDes:
            return kDesBlockSize;
        case Cipher::kIdea:
            return kIdeaBlockSize;
        case Cipher::kAes:
            return kAesBlockSize;
        case Cipher::kRc4:
            break;
    }
    return 1;
}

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

// True when standard output is a pipe or socket whose reader has gone: the
// reader stopped reading (as `head` does), which is no failure of ours.
bool StdoutReaderGone() {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        return false;
    }
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

CLI::App* AddCodeCommand(CLI::App& app, const char* name, const char* help, CodeOptions& o) {
    CLI::App* sub = app.add_subcommand(name, help);
    sub->add_option("--cipher", o.cipher, "des, idea, aes or rc4 (any case)")
        ->required()
        ->transform(CLI::IsMember({"des", "idea", "aes", "rc4"}, CLI::ignore_case));
    o.key.AddTo(*sub);
    sub->add_option("--in", o.in, "input file, '-' for standard input (the default)");
    sub->add_option("--out", o.out, "output file, '-' for standard output (the default)");
    sub->add_flag("--force", o.force, "replace an existing output file");
    o.pieces_option =
        sub->add_option("--pieces", o.pieces,
                        "RC4 only: the lengths in bytes of the CodeRC4 calls the data was "
                        "coded in, N,N,... adding up to the input's length")
            ->delimiter(',');
    sub->add_flag("--no-progress", o.no_progress, "never draw the progress bar");
    return sub;
}

int RunCode(CodeOptions& o, bool encode) {
    CodingJob job;
    job.cipher = ParseCipher(o.cipher);
    job.encode = encode;
    if (o.pieces_option->count() != 0) {
        if (job.cipher != Cipher::kRc4)
            throw ToolError(kExitUsage, "--pieces is for --cipher rc4 only");
        job.pieces = ParsePieces(o.pieces);
    }
    if (o.key.file == "-" && o.in == "-") {
        throw ToolError(kExitUsage, "--key-file - and the input cannot both be standard input");
    }
    const SecretBytes key = o.key.Read(encode);
    CheckKey(job.cipher, key);
    Input in(o.in);
    if (!job.pieces.empty() && in.size()) CheckPieces(job.pieces, *in.size());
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
    CLI::App* decode_cmd = AddCodeCommand(app, "decode", "decrypt a file or a stream", decode);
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

    CLI::App* selftest_cmd =
        app.add_subcommand("selftest", "check every export against known answers");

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
        std::fprintf(stderr,
                     "kalvex: unexpected argument (not shown, as it may be a key; give a key "
                     "with --key HEX or --key-file FILE)\nRun 'kalvex --help' for the usage.\n");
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
