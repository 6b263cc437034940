// support/loopback_https.cpp: the loopback HTTPS server and its certificates.
#include "support/loopback_https.hpp"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vanteq_test {
namespace {

// Runs a small HTTPS server on the loopback address, with a throwaway certificate chain, and a
// plain listener that counts connections. The constructor makes the CA and server certificates,
// writes the CA file and starts a thread in serve(), which hands accepted clients to handle() on
// threads of their own. handle() reads one request, records it in seen_, looks up its answer in
// routes_ and closes the connection; mutex_ guards both containers against the test thread. Both
// classes stop through a wake pipe that accept_or_wake() polls beside the listening socket, and
// join their threads before closing descriptors.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("loopback https: ") + what); }

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lets OpenSSL derive values such as the key identifiers from the subject and issuer
  // certificates, so their keys and names must be set before this call.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) {
    fail("certificate extension");
  }
  // X509_add_ext stores its own copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer_key`
// (self-signed when `issuer` is null).
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool is_ca,
                      long serial) {
  Cert cert(X509_new());
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity starts an hour in the past, so a small clock difference does not make the new
  // certificate look not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  // For a self-signed certificate the signer is the certificate itself, so its subject must
  // already be filled in when it is copied as the issuer name. The caller must then pass the same
  // key as issuer_key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients connect by address, so the address has to appear as an IP entry here; the common
    // name is not enough for a modern host check.
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    // This copies the issuer's subject key identifier, which the CA has because the "hash"
    // extension is added to both kinds.
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) {
    fail("signing a certificate");
  }
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr || PEM_write_X509(file, cert) != 1) {
    fail("writing the CA file");
  }
  std::fclose(file);
}

int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads the choice back, in network
  // byte order.
  address.sin_port = 0;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    fail("listening on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Waits for a connection or the wake pipe; -1 when woken.
int accept_or_wake(int listen_fd, int wake_fd) {
  pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      // A failed poll, for instance one interrupted by a signal, is simply tried again.
      continue;
    }
    // The wake pipe is checked first, so a stop wins over clients still waiting to be accepted.
    // The byte is left unread, which keeps the pipe readable.
    if ((fds[1].revents & POLLIN) != 0) {
      return -1;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // A client may vanish between poll and accept; the loop then waits for the next one.
      if (client >= 0) {
        return client;
      }
    }
  }
}

std::string reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

LoopbackHttps::LoopbackHttps(const std::filesystem::path& folder) {
  // A client that aborts a body makes our writes fail; that must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  std::filesystem::create_directories(folder);
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) {
    fail("key generation");
  }
  Cert ca = make_certificate(ca_key.get(), "QD Vanteq Test CA", nullptr, ca_key.get(), true, 1);
  Cert server = make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, 2);
  ca_file_ = folder / "ca.pem";
  // Only the CA certificate reaches the disk; both private keys stay in memory.
  write_pem(ca_file_, ca.get());

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to the certificate and key, so the local owners may
  // release theirs when the constructor returns.
  if (ctx == nullptr || SSL_CTX_use_certificate(ctx, server.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, server_key.get()) != 1) {
    fail("TLS context");
  }
  tls_ = ctx;
  listen_fd_ = listen_on_loopback(port_);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  // The thread starts last because serve() uses the TLS context, the listening socket and the pipe
  // at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttps::~LoopbackHttps() {
  {
    // Setting the flag under the mutex means a handler about to wait either sees it or gets the
    // notification, so no long delay is left running.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  const char stop = 'x';
  (void)::write(wake_pipe_[1], &stop, 1);
  // The accepting thread is joined first because it alone appends to connections_, without a lock;
  // after that the list can be walked. The descriptors and the TLS context go last, since the
  // threads use them.
  thread_.join();
  for (std::thread& connection : connections_) {
    connection.join();
  }
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string LoopbackHttps::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttps::set_route(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

void LoopbackHttps::set_redirects(const std::string& path, int hops, const std::string& final_path) {
  std::string from = path;
  // With path "/a", 3 hops and final path "/z", the routes are /a to /a/1, /a/1 to /a/2 and /a/2
  // to /z. The final path needs a route of its own, and zero hops sets nothing.
  for (int hop = 1; hop <= hops; ++hop) {
    const std::string to = hop == hops ? final_path : path + "/" + std::to_string(hop);
    set_route(from, Route{302, "", {{"Location", url(to)}}});
    from = to;
  }
}

std::vector<SeenRequest> LoopbackHttps::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::size_t LoopbackHttps::request_count() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

std::size_t LoopbackHttps::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const SeenRequest& request : seen_) {
    count += request.path == path ? 1 : 0;
  }
  return count;
}

void LoopbackHttps::serve() {
  for (;;) {
    const int client = accept_or_wake(listen_fd_, wake_pipe_[0]);
    if (client < 0) {
      return;
    }
    connections_.emplace_back([this, client] {
      handle(client);
      ::close(client);
    });
  }
}

void LoopbackHttps::handle(int client_fd) {
  timeval limit{5, 0};  // a client that stalls never stalls the server for long
  ::setsockopt(client_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(client_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
  SSL_set_fd(ssl, client_fd);
  // A client that rejects the certificate ends here, so its attempt is not recorded as a request.
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    ERR_clear_error();
    return;
  }
  std::string received;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  // The head may arrive in several pieces, so reading goes on until the blank line is found in the
  // collected bytes. A client that closes or times out before then leaves no record.
  while (head_end == std::string::npos) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) {
      SSL_free(ssl);
      ERR_clear_error();
      return;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    head_end = received.find("\r\n\r\n");
  }
  SeenRequest request;
  request.head = received.substr(0, head_end + 4);
  const std::size_t first_space = request.head.find(' ');
  const std::size_t second_space = request.head.find(' ', first_space + 1);
  request.method = request.head.substr(0, first_space);
  request.path = request.head.substr(first_space + 1, second_space - first_space - 1);
  std::size_t body_length = 0;
  if (const std::size_t at = request.head.find("Content-Length: "); at != std::string::npos) {
    // 16 is the length of "Content-Length: ", so the number starts right after it; the header name
    // is matched in exactly this case.
    body_length = std::stoul(request.head.substr(at + 16));
  }
  // The read that completed the head may already hold part of the body, so only the remainder is
  // read below.
  request.body = received.substr(head_end + 4);
  while (request.body.size() < body_length) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    request.body.append(buffer, static_cast<std::size_t>(got));
  }

  Route route{404, "not found", {}};
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before any answer is sent, so a client that has its reply can
    // already find it in requests().
    seen_.push_back(request);
    if (const auto found = routes_.find(request.path); found != routes_.end()) {
      // The route is copied, so the test may replace it while this answer is delayed or being
      // written.
      route = found->second;
    }
  }
  if (route.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other requests proceed during the delay, and it returns at
    // once if the server is already stopping.
    stopping_.wait_for(lock, route.delay, [this] { return stopped_; });
  }
  const bool no_body = route.status == 204 || route.status == 304;
  std::string response = "HTTP/1.1 " + std::to_string(route.status) + " " + reason_of(route.status) + "\r\n";
  if (!no_body) {
    response += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  }
  for (const auto& [name, value] : route.headers) {
    response += name + ": " + value + "\r\n";
  }
  response += "Connection: close\r\n\r\n";
  if (!no_body) {
    response += route.body;
  }
  std::size_t sent = 0;
  while (sent < response.size()) {
    const int put = SSL_write(ssl, response.data() + sent, static_cast<int>(std::min<std::size_t>(response.size() - sent, 65536)));
    if (put <= 0) {
      break;  // the client hung up, for instance after its size limit
    }
    sent += static_cast<std::size_t>(put);
  }
  // This tells the client that the stream ended on purpose. SSL_free does not close the socket,
  // which serve()'s thread does after handle() returns.
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
}

CountingListener::CountingListener() {
  listen_fd_ = listen_on_loopback(port_);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  thread_ = std::thread([this] {
    for (;;) {
      const int client = accept_or_wake(listen_fd_, wake_pipe_[0]);
      if (client < 0) {
        return;
      }
      // Counting comes before the close, so a client that sees its connection end finds it already
      // counted.
      ++connections_;
      ::close(client);
    }
  });
}

CountingListener::~CountingListener() {
  const char stop = 'x';
  (void)::write(wake_pipe_[1], &stop, 1);
  // The thread polls both descriptors, so it must have ended before they are closed.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

}  // namespace vanteq_test
