#pragma once

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <sodium.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvanta::testing {

inline std::string to_base64(std::string const& bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

inline void write_file(std::filesystem::path const& path, std::string const& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Runs a shell command line in `work` and throws with its output when it fails, so fixture set-up
// reports what went wrong.
inline std::string run_checked(std::string const& command, std::filesystem::path const& work)
{
    auto const result = run_command_line(command, "", work);
    if (result.exit_code != 0)
        throw std::runtime_error(command + " failed (" + std::to_string(result.exit_code) +
                                 "): " + result.err + result.out);
    return result.out;
}

// A trusted comment in the form a release is signed with: minisign's own fields and the version.
inline std::string release_comment(std::string const& version)
{
    return "timestamp:1735689600\tfile:orvanta-report\tversion:" + version;
}

// A minisign key pair made with the real tool, without a password.
struct MinisignKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_base64; // the form the program is built with

    // Signs `file` and answers the base64 of the .minisig file, the form a release manifest carries.
    std::string sign(std::filesystem::path const& file, bool legacy = false,
                     std::string const& trusted_comment = release_comment("0.3.0")) const
    {
        auto const signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
        run_checked("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                        shell_quote(secret_file.string()) + " -m " + shell_quote(file.string()) + " -x " +
                        shell_quote(signature) + " -t " + shell_quote(trusted_comment),
                    file.parent_path());
        return to_base64(read_text_file(signature));
    }
};

inline MinisignKey make_minisign_key(std::filesystem::path const& folder, std::string const& name)
{
    MinisignKey key{folder / (name + ".pub"), folder / (name + ".key"), {}};
    std::filesystem::create_directories(folder);
    run_checked("minisign -G -W -f -p " + shell_quote(key.public_file.string()) + " -s " +
                    shell_quote(key.secret_file.string()),
                folder);
    key.public_base64 = to_base64(read_text_file(key.public_file));
    return key;
}

// A throw-away certificate authority and a server certificate for 127.0.0.1 signed by it.
struct TestCertificates {
    std::filesystem::path ca;
    std::filesystem::path other_ca; // trusts nothing the server shows
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};

inline TestCertificates make_test_certificates(std::filesystem::path const& folder)
{
    std::filesystem::create_directories(folder);
    auto const q = [&](char const* name) { return shell_quote((folder / name).string()); };
    std::string const ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    for (char const* ca : {"ca", "other-ca"})
        run_checked(
            "openssl req -x509 " + ec + "-days 2 -subj /CN=Orvanta-test-" + ca + " -keyout " +
                q((std::string(ca) + ".key").c_str()) + " -out " + q((std::string(ca) + ".pem").c_str()) +
                " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
            folder);
    write_file(folder / "server.ext", "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                                      "extendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature\n");
    run_checked("openssl req " + ec + "-subj /CN=127.0.0.1 -keyout " + q("server.key") + " -out " +
                    q("server.csr"),
                folder);
    run_checked("openssl x509 -req -days 2 -in " + q("server.csr") + " -CA " + q("ca.pem") + " -CAkey " +
                    q("ca.key") + " -CAcreateserial -extfile " + q("server.ext") + " -out " + q("server.pem"),
                folder);
    return {folder / "ca.pem", folder / "other-ca.pem", folder / "server.pem", folder / "server.key"};
}

// The loopback server: files from a folder over HTTPS, plus a few special paths:
//   /nolength/<path>    the file without a Content-Length (the body ends when the connection closes)
//   /nocontent/...      204 No Content
//   /to-http/<path>     a redirect to the same path over plain HTTP
//   /slow/...           a body of 1 MiB announced, of which a byte comes every 0.2 s
//   /drop/<path>        the file's length announced, then half of it and the connection closed
// Beside it, on ports of their own, the same files over plain HTTP and a socket that takes connections
// and never answers. It gives itself up after two minutes in case the test binary dies without
// stopping it.
inline constexpr char const* loopback_server_script = R"PY(
import http.server, os, socket, socketserver, ssl, sys, threading, time

root, cert, key, port_file = sys.argv[1:5]
threading.Timer(120, lambda: os._exit(3)).start()

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/nocontent/"):
            self.send_response(204)
            self.end_headers()
        elif self.path.startswith("/to-http/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, self.path[9:]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/slow/"):
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
        elif self.path.startswith("/drop/"):
            path = os.path.join(root, self.path[6:])
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif self.path.startswith("/nolength/"):
            path = os.path.join(root, self.path[10:])
            if not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            for start in range(0, len(data), 4096):
                self.wfile.write(data[start:start + 4096])
                self.wfile.flush()
        else:
            super().do_GET()

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

plain = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(16)
server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write("%d %d %d" % (server.server_port, plain.server_port, silent.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)PY";

class LoopbackHttpsServer {
public:
    LoopbackHttpsServer(std::filesystem::path const& work, std::filesystem::path const& root,
                        TestCertificates const& certificates)
    {
        auto const script = work / "server.py";
        auto const port_file = work / "server.port";
        auto const log = work / "server.log";
        write_file(script, loopback_server_script);
        std::vector<std::string> args = {"python3",
                                         script.string(),
                                         root.string(),
                                         certificates.server_cert.string(),
                                         certificates.server_key.string(),
                                         port_file.string()};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        int const spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("could not start python3");

        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(port_file)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("the test server ended: " + read_text_file(log));
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the test server did not start: " + read_text_file(log));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::istringstream ports(read_text_file(port_file));
        ports >> port_ >> plain_port_ >> silent_port_;
    }
    LoopbackHttpsServer(LoopbackHttpsServer const&) = delete;
    LoopbackHttpsServer& operator=(LoopbackHttpsServer const&) = delete;
    ~LoopbackHttpsServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    int port() const { return port_; }
    // An https URL of the plain HTTP port, and of the port that never answers.
    std::string plain_port_url(std::string const& path) const
    {
        return "https://127.0.0.1:" + std::to_string(plain_port_) + path;
    }
    std::string silent_port_url(std::string const& path) const
    {
        return "https://127.0.0.1:" + std::to_string(silent_port_) + path;
    }
    std::string url(std::string const& path) const
    {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int plain_port_ = 0;
    int silent_port_ = 0;
};

} // namespace orvanta::testing
