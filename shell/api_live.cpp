// The market data a run is injected from: held by the Api, loaded on first use and
// replaced by a refresh.
#include "shell/api_internal.hpp"
#include "wacc/wacc.hpp"

namespace tarvo::shell {

std::shared_ptr<const Json> Api::live() {
  if (auto held = ApiAccess::get(*this, &State::live)) return held;
  auto loaded = std::make_shared<const Json>(wacc::live_data(false));
  ApiAccess::put(*this, &State::live, loaded);
  return loaded;
}

engine::ModelResult Api::compute_with_live(engine::ParamSet& params) {
  return compute_with_market(params, *live());
}

Json call_wacc_data(Api& api, const Json& args) {
  auto fresh = std::make_shared<const Json>(wacc::live_data(bool_arg(args, "force")));
  ApiAccess::put(api, &ApiAccess::State::live, fresh);
  return *fresh;
}

}  // namespace tarvo::shell
