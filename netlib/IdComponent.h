// The base of the library's components: status and work events, and the
// counting that keeps the global socket stack alive while components exist.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace sievra {

class TIdBaseComponent {
public:
  TIdBaseComponent() = default;
  virtual ~TIdBaseComponent() = default;
  TIdBaseComponent(const TIdBaseComponent&) = delete;
  TIdBaseComponent& operator=(const TIdBaseComponent&) = delete;
};

enum TIdStatus { hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected, hsText };
enum TWorkMode { wmRead, wmWrite };

class TIdComponent : public TIdBaseComponent {
public:
  TIdComponent();
  ~TIdComponent() override;

  // Status code and its text (the host name or free text fills "%s").
  std::function<void(TIdStatus, const std::string&)> OnStatus;
  std::function<void(TWorkMode, int64_t count)> OnWork;
  std::function<void(TWorkMode, int64_t countMax)> OnWorkBegin;
  std::function<void(TWorkMode)> OnWorkEnd;

protected:
  void DoStatus(TIdStatus status, const std::string& arg = "");
  // Nested work: only the outermost begin and end are reported.
  void BeginWork(TWorkMode mode, int64_t size = 0);
  void DoWork(TWorkMode mode, int64_t count);
  void EndWork(TWorkMode mode);

private:
  int workCount_[2] = {0, 0};
};

}  // namespace sievra
