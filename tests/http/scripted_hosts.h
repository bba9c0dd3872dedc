#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "http/http_connection.h"

namespace vellumark {

// Hosts that answer each request head with a canned reply and then close, as a server does after
// "Connection: close". What each host was sent is kept.
class ScriptedHosts : public HttpConnection {
 public:
  using Reply = std::function<std::string(const std::string& request)>;

  std::map<std::string, Reply> hosts;
  std::vector<std::pair<std::string, std::string>> sent;
  HttpEndpoint last_endpoint;

  Status Open(const HttpEndpoint& endpoint, ByteString& error_text) override {
    last_endpoint = endpoint;
    host_ = std::string(endpoint.ConnectHost(connection_settings())) + ":" +
            std::to_string(endpoint.ConnectPort(connection_settings()));
    if (!hosts.count(host_)) {
      error_text = "Connection refused.";
      return Status(111);
    }
    open_ = true;
    return Status::Ok();
  }
  bool IsOpen() const override { return open_; }
  Status Send(std::string_view data, ByteString&) override {
    request_ += data;
    return Status::Ok();
  }
  Status Receive(ByteString& out, bool& closed, ByteString&) override {
    sent.emplace_back(host_, request_);
    out.Append(hosts[host_](request_));
    request_.clear();
    closed = true;
    return Status::Ok();
  }
  void Close() override { open_ = false; }
  void Interrupt() override {}

 private:
  std::string host_;
  std::string request_;
  bool open_ = false;
};

}  // namespace vellumark
