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

// A minisign key pair made with the real tool, without a password.
struct MinisignKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_base64; // the form the program is built with

    // Signs `file` and answers the base64 of the .minisig file, the form a release manifest carries.
    std::string sign(std::filesystem::path const& file, bool legacy = false,
                     std::string const& trusted_comment = "release") const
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
// It gives itself up after two minutes in case the test binary dies without stopping it.
inline constexpr char const* loopback_server_script = R"PY(
import http.server, os, socketserver, ssl, sys, threading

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

server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_port))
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
        port_ = std::stoi(read_text_file(port_file));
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
    std::string url(std::string const& path) const
    {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace orvanta::testing
