// The Python module `tarvo`: a host of the same Api as the window and tarvo-cli.
// Every function goes through Api::run or Api::call; nothing of the model is here.
// The GIL is let go for every run, so threads of one interpreter run models in parallel.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <dlfcn.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/json_guard.hpp"
#include "python/portfolio_bindings.hpp"
#include "schema/hourly_inputs.hpp"
#include "schema/params.hpp"
#include "shell/api.hpp"
#include "shell/assets.hpp"

namespace py = pybind11;
namespace fs = std::filesystem;
using tarvo::shell::Api;
using tarvo::shell::FormRun;
using tarvo::shell::Json;

namespace {

// One Api for the interpreter, as one window has one: profiles, the kept run and the
// market data are shared by every call.
// Never destroyed: a run abandoned to Ctrl-C may still be using it when the
// interpreter ends.
Api& module_api() {
  static Api& api = *new Api;
  return api;
}

// tarvo.Error, created when the module is imported.
py::handle error_type;

[[noreturn]] void raise_error(const std::string& text, const Json& field) {
  py::object f = field.is_string() ? py::object(py::str(field.get<std::string>())) : py::object(py::none());
  py::object err = py::reinterpret_borrow<py::object>(error_type)(py::str(text), f);
  PyErr_SetObject(error_type.ptr(), err.ptr());
  throw py::error_already_set();
}

// A failure reply of the Api ({"ok": false, "error": …, "field": …}) as tarvo.Error.
[[noreturn]] void raise_failure(const Json& reply) {
  const Json none;
  raise_error(reply.value("error", std::string("refused")), reply.is_object() ? reply.value("field", none) : none);
}

// Runs `work`, which touches no Python object, on a thread of its own while the
// caller waits without the GIL and looks for a signal every 50 ms: Ctrl-C raises
// KeyboardInterrupt at once instead of after the run. An abandoned run goes on to its
// end in the background and its result is dropped; `work` owns what it reads.
template <class T>
T interruptible(std::function<T()> work) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  std::future<T> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  for (;;) {
    {
      py::gil_scoped_release nogil;
      if (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) break;
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return result.get();
}

// ---- JSON <-> Python ---------------------------------------------------------------

py::str text(const std::string& s) {
  // Replies carry texts from files and the network: a broken byte is replaced, not fatal.
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

py::object to_py(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: return py::bool_(j.get<bool>());
    case Json::value_t::number_integer: return py::int_(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: return py::int_(j.get<std::uint64_t>());
    case Json::value_t::number_float: return py::float_(j.get<double>());
    case Json::value_t::string: return text(j.get_ref<const std::string&>());
    case Json::value_t::array: {
      py::list out(j.size());
      for (std::size_t i = 0; i < j.size(); ++i) out[i] = to_py(j[i]);
      return out;
    }
    case Json::value_t::object: {
      py::dict out;
      for (auto it = j.begin(); it != j.end(); ++it) out[text(it.key())] = to_py(it.value());
      return out;
    }
    default: return py::none();
  }
}

std::string where_text(const std::string& where) { return where.empty() ? "the arguments" : "'" + where + "'"; }

std::string type_name(py::handle o) { return py::str(py::type::of(o).attr("__name__")).cast<std::string>(); }

// A text's UTF-8; a text with a lone surrogate has none, and is refused by name.
std::string utf8_of(py::handle s, const std::string& where) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
  if (!p) {
    PyErr_Clear();
    throw py::value_error(where_text(where) + " holds a text that is not valid Unicode");
  }
  return std::string(p, static_cast<std::size_t>(n));
}

// numpy's scalar kinds, which are no Python bools (np.bool_) or floats (np.float32):
// taken as the numbers they stand for.
py::object numpy_attr(const char* name) {
  // Kept for the interpreter's life: a static object would be let go after it ended.
  static py::handle numpy = py::module_::import("numpy").release();
  return numpy.attr(name);
}
bool is_numpy_bool(py::handle o) { return py::isinstance(o, numpy_attr("bool_")); }
bool is_numpy_float(py::handle o) { return py::isinstance(o, numpy_attr("floating")); }

double real_of(py::handle o, const std::string& where) {
  const double x = PyFloat_AsDouble(o.ptr());
  if (x == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::value_error(where_text(where) + " is not a number: " + type_name(o));
  }
  return x;
}

// Call arguments from Python: None, bools, whole and real numbers (numpy's scalars
// and arrays too), texts, lists, tuples and dicts with text keys, as JSON. Every
// refusal names the argument it is in.
Json to_json(py::handle o, const std::string& where, int depth = 0) {
  if (depth >= tarvo::base::MAX_JSON_DEPTH)
    throw py::value_error(where_text(where) + " is nested more than " + std::to_string(tarvo::base::MAX_JSON_DEPTH) + " levels deep");
  if (o.is_none()) return nullptr;
  if (py::isinstance<py::bool_>(o) || is_numpy_bool(o)) return PyObject_IsTrue(o.ptr()) == 1;
  if (py::isinstance<py::str>(o)) return utf8_of(o, where);
  if (PyFloat_Check(o.ptr())) return PyFloat_AS_DOUBLE(o.ptr());
  // Before the whole numbers: an array answers __index__ too, and fails it.
  if (py::isinstance<py::array>(o)) {
    py::object items = o.attr("tolist")();  // a 0-d array gives its one number
    return to_json(items, where, depth);
  }
  if (py::isinstance<py::dict>(o)) {
    py::dict d = py::reinterpret_borrow<py::dict>(o);
    if (d.size() > tarvo::base::MAX_JSON_MEMBERS)
      throw py::value_error(where_text(where) + " has more than " + std::to_string(tarvo::base::MAX_JSON_MEMBERS) + " members");
    Json out = Json::object();
    // Python's keys are distinct already: each goes straight onto the member list,
    // where the object's own insert would compare it with every key before it.
    auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    members.reserve(d.size());
    for (auto item : d) {
      if (!py::isinstance<py::str>(item.first)) throw py::type_error(where_text(where) + " has a key that is not a text");
      std::string key = utf8_of(item.first, where);
      Json value = to_json(item.second, key, depth + 1);
      members.emplace_back(std::move(key), std::move(value));
    }
    return out;
  }
  if (py::isinstance<py::list>(o) || py::isinstance<py::tuple>(o)) {
    Json out = Json::array();
    for (auto item : o) out.push_back(to_json(item, where, depth + 1));
    return out;
  }
  if (is_numpy_float(o)) return real_of(o, where);
  if (PyIndex_Check(o.ptr())) {
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(o.ptr()));
    if (!i) {
      PyErr_Clear();
      throw py::type_error(where_text(where) + " cannot be sent: " + type_name(o));
    }
    long long overflow_check = PyLong_AsLongLong(i.ptr());
    if (overflow_check == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::value_error(where_text(where) + " is a whole number too large for the model");
    }
    return static_cast<std::int64_t>(overflow_check);
  }
  if (PyObject_HasAttrString(o.ptr(), "__float__")) return real_of(o, where);
  throw py::type_error(where_text(where) + " cannot be sent: " + type_name(o));
}

// A form value as the form would send it: a text as it is, a number as the text a
// person would type for it (the shortest that reads back as the same number, in the
// number's own precision for numpy's smaller floats). Nothing for None: the field
// keeps its default.
std::optional<std::string> form_text(py::handle v, const std::string& key) {
  if (v.is_none()) return std::nullopt;
  if (py::isinstance<py::str>(v)) {
    try {
      return utf8_of(v, key);
    } catch (const py::value_error& e) {
      raise_error(e.what(), key);
    }
  }
  // An hourly series may be any sequence of numbers (a list, a NumPy array): its JSON text.
  if (const auto* f = tarvo::schema::find_hourly_field(key);
      f && f->kind == tarvo::schema::HourlyFieldKind::series && !py::isinstance<py::bytes>(v) &&
      (py::isinstance<py::sequence>(v) || py::hasattr(v, "tolist")))
    return to_json(py::hasattr(v, "tolist") ? v.attr("tolist")() : py::reinterpret_borrow<py::object>(v), key).dump();
  if (py::isinstance<py::array>(v) && py::reinterpret_borrow<py::array>(v).ndim() == 0) return form_text(v.attr("item")(), key);
  if (!py::isinstance<py::bool_>(v) && !is_numpy_bool(v) && !py::isinstance<py::array>(v)) {
    if (!PyFloat_Check(v.ptr()) && !is_numpy_float(v) && PyIndex_Check(v.ptr())) {
      py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
      if (!i) throw py::error_already_set();
      return py::str(i).cast<std::string>();
    }
    if (PyFloat_Check(v.ptr()) || is_numpy_float(v) || PyObject_HasAttrString(v.ptr(), "__float__")) {
      double x;
      try {
        x = real_of(v, key);
      } catch (const py::value_error& e) {
        raise_error(e.what(), key);
      }
      if (!std::isfinite(x)) raise_error("the value of '" + key + "' is not a finite number", key);
      if (is_numpy_float(v) && !PyFloat_Check(v.ptr())) return py::str(v).cast<std::string>();
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, x);
      return std::string(buf, r.ptr);
    }
  }
  raise_error("the value of '" + key + "' must be a text or a number, not " +
                  (is_numpy_bool(v) ? std::string("bool") : type_name(v)),
              key);
}

// Form values in two steps, so that only the part that touches Python objects holds
// the GIL: `collect` takes the texts out of the dicts, in order; `take`, without the
// GIL, checks the keys and lays later values over earlier ones (None drops a field).
class FormValues {
 public:
  FormValues(py::handle values, py::handle changes) {
    if (!values.is_none()) collect(values, "values");
    if (changes && !changes.is_none()) collect(changes, "");
  }

  // The form values as the Api takes them, or the first key no form field has: a
  // misspelt key would otherwise leave its field at the default without a word.
  std::optional<std::string> take(Json& raw) {
    std::vector<std::pair<std::string, std::optional<std::string>>> fields;
    // An ordered JSON object finds a key by comparing it with every one before.
    std::unordered_map<std::string_view, std::size_t> at;
    fields.reserve(given_.size());
    at.reserve(given_.size());
    for (auto& [key, text] : given_) {
      if (!tarvo::schema::KNOWN_KEYS.contains(key) && !tarvo::schema::find_hourly_field(key)) return key;
      auto [it, fresh] = at.try_emplace(key, fields.size());
      if (fresh) fields.emplace_back(key, std::move(text));
      else fields[it->second].second = std::move(text);
    }
    raw = Json::object();
    auto& obj = raw.get_ref<Json::object_t&>();
    obj.reserve(fields.size());
    for (auto& [key, text] : fields)
      if (text) obj.emplace_back(std::move(key), std::move(*text));
    return std::nullopt;
  }

 private:
  void collect(py::handle mapping, const std::string& arg) {
    if (!py::isinstance<py::dict>(mapping) && !py::isinstance(mapping, py::module_::import("collections.abc").attr("Mapping")))
      throw py::type_error(where_text(arg) + " is a " + type_name(mapping) + ": form values are a dict of form key -> text or number");
    py::dict items = py::dict(py::reinterpret_borrow<py::object>(mapping));
    given_.reserve(given_.size() + items.size());
    for (auto item : items) {
      if (!py::isinstance<py::str>(item.first)) throw py::type_error(where_text(arg) + " has a key that is not a text: form keys are texts");
      std::string key = utf8_of(item.first, arg);
      std::optional<std::string> text = form_text(item.second, key);
      given_.emplace_back(std::move(key), std::move(text));
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> given_;
};

[[noreturn]] void raise_unknown_key(const std::string& key) { raise_error("unknown form field '" + key + "'", key); }

// ---- Result ---------------------------------------------------------------------------

// A new dict with the same members: pybind11's py::dict(obj) would hand back obj itself.
py::dict dict_copy(const py::object& d) { return py::reinterpret_steal<py::dict>(PyDict_Copy(d.ptr())); }

py::array_t<double> frozen_array(std::span<const double> xs) {
  py::array_t<double> a(static_cast<py::ssize_t>(xs.size()));
  std::copy(xs.begin(), xs.end(), a.mutable_data());
  // Shared by every reader of the result: nobody changes it under another.
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

class Result {
 public:
  explicit Result(std::shared_ptr<const FormRun> run) : run_(std::move(run)) {}

  py::dict metrics() {
    if (!metrics_) {
      py::dict d;
      const auto& m = run_->result.metrics;
      const auto& names = tarvo::engine::Metrics::names();
      for (std::size_t i = 0; i < names.size(); ++i) d[py::str(std::string(names[i]))] = py::float_(m.values[i]);
      metrics_ = std::move(d);
    }
    return dict_copy(metrics_);
  }

  py::dict series() {
    if (!series_) {
      py::dict d;
      for (std::string_view name : tarvo::engine::ModelResult::array_names())
        d[py::str(std::string(name))] = frozen_array(run_->result.array(name));
      series_ = std::move(d);
    }
    return dict_copy(series_);
  }

  py::dict periods() {
    if (!periods_) {
      py::dict d;
      for (std::string_view name : tarvo::engine::ModelResult::period_names())
        d[py::str(std::string(name))] = frozen_array(run_->result.period_array(name));
      periods_ = std::move(d);
    }
    return dict_copy(periods_);
  }

  py::dict scalars() {
    if (!scalars_) {
      py::dict d;
      for (std::string_view name : tarvo::engine::ModelResult::scalar_names())
        d[py::str(std::string(name))] = py::float_(run_->result.scalar(name));
      scalars_ = std::move(d);
    }
    return dict_copy(scalars_);
  }

  py::dict reply() {
    if (!reply_) {
      Json r;
      try {
        r = interruptible<Json>([run = run_] { return module_api().compute_reply(*run); });
      } catch (const tarvo::shell::CallFailed& e) {
        raise_error(e.what(), nullptr);
      }
      reply_ = to_py(r);
    }
    // A deep copy: the reply is nested, and a caller's change must not reach the next one.
    return py::module_::import("copy").attr("deepcopy")(reply_);
  }

  py::object table(const std::string& name) {
    py::dict r = reply();
    py::dict tables = r["tables"];
    if (tables.contains(name)) return tables[py::str(name)];
    std::string names;
    for (auto item : tables) {
      py::dict t = py::reinterpret_borrow<py::dict>(item.second);
      if (t.contains("name_en") && py::str(t["name_en"]).cast<std::string>() == name) return py::reinterpret_borrow<py::object>(item.second);
      names += (names.empty() ? "" : ", ") + py::str(item.first).cast<std::string>();
    }
    throw py::key_error("no table '" + name + "'; the tables are " + names);
  }

  py::dict values() const { return py::reinterpret_borrow<py::dict>(to_py(run_->raw)); }
  int n() const { return run_->result.n; }
  int t() const { return run_->result.t; }
  int a() const { return run_->result.a; }
  py::array_t<int> years() const {
    const auto& yr = run_->result.yr;
    py::array_t<int> out(static_cast<py::ssize_t>(yr.size()));
    std::copy(yr.begin(), yr.end(), out.mutable_data());
    return out;
  }

  std::string repr() const {
    const auto& m = run_->result.metrics;
    auto pct = [&](std::string_view k) {
      const double v = m.get(k);
      if (std::isnan(v)) return std::string("nan");
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f%%", v * 100);
      return std::string(buf);
    };
    return "<tarvo.Result n=" + std::to_string(run_->result.n) + " project_irr=" + pct("project_irr") +
           " equity_irr=" + pct("equity_irr") + ">";
  }

 private:
  std::shared_ptr<const FormRun> run_;
  py::object metrics_, series_, periods_, scalars_, reply_;
};

// ---- module functions ----------------------------------------------------------------

// call(name, /, **kwargs), written out: pybind11 refuses a keyword that shares the
// name of a positional-only parameter, and `preset` takes one called `name`.
py::object call(const py::args& positional, const py::kwargs& kwargs) {
  if (positional.size() != 1 || !py::isinstance<py::str>(positional[0]))
    throw py::type_error("call() takes the call's name, a text, as its one positional argument");
  const std::string name = utf8_of(positional[0], "name");
  // quit ends the window's process: here it would end the interpreter.
  if (name == "quit") raise_error("quit belongs to the desktop window; end the interpreter as you would", nullptr);
  const Json args = to_json(kwargs, "");
  Json reply;
  try {
    reply = interruptible<Json>([name, args] { return module_api().call(name, args); });
  } catch (const tarvo::shell::CallFailed& e) {
    raise_error(e.what(), nullptr);
  } catch (const std::invalid_argument& e) {
    raise_error(e.what(), nullptr);  // an unknown call name
  }
  if (reply.is_object() && reply.contains("ok") && reply["ok"] == false) raise_failure(reply);
  return to_py(reply);
}

Result compute(py::object values, const py::kwargs& changes) {
  FormValues form(values, changes);
  struct Outcome {
    std::optional<std::string> unknown;
    tarvo::shell::RunOutcome run;
  };
  Outcome out = interruptible<Outcome>([form]() mutable {
    Outcome o;
    Json raw;
    o.unknown = form.take(raw);
    if (!o.unknown) o.run = module_api().run(std::move(raw));
    return o;
  });
  if (out.unknown) raise_unknown_key(*out.unknown);
  if (!out.run.run) raise_failure(out.run.failure);
  return Result(std::move(out.run.run));
}

// A path as the file system names it: a str, bytes or os.PathLike, through
// os.fsencode, so bytes are taken as the name they are (not their repr) and a name
// the locale cannot decode survives.
std::string path_arg(py::handle path) {
  py::object raw;
  try {
    raw = py::module_::import("os").attr("fsencode")(path);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw py::type_error("'path' must be a str, bytes or os.PathLike, not " + type_name(path));
  }
  std::string p = raw.cast<std::string>();
  if (p.empty()) raise_error("'path' is empty: name the file to write", nullptr);
  if (p.find('\0') != std::string::npos) raise_error("'path' holds a NUL character", nullptr);
  return p;
}

py::object export_workbook(py::object path, py::object values, py::object lang, py::object tables, py::object langs) {
  const std::string target = path_arg(path);
  if (!py::isinstance<py::str>(lang)) throw py::type_error("'lang' must be a text, not " + type_name(lang));
  FormValues form(values, py::none());
  Json raw;
  if (auto unknown = form.take(raw)) raise_unknown_key(*unknown);
  Json args = Json{{"lang", utf8_of(lang, "lang")}};
  if (!tables.is_none()) args["tables"] = py::isinstance<py::str>(tables) ? Json::array({utf8_of(tables, "tables")}) : to_json(tables, "tables");
  if (!langs.is_none()) args["langs"] = to_json(langs, "langs");
  std::pair<Json, Json> done;  // the compute reply, the export reply
  try {
    done = interruptible<std::pair<Json, Json>>([target, raw, args] {
      // An Api of its own: the run it writes is this call's, whatever other threads run.
      Api api;
      std::pair<Json, Json> r;
      r.first = api.call("compute", Json{{"raw", raw}});
      if (r.first.value("ok", false)) r.second = api.export_to_path(target, args);
      return r;
    });
  } catch (const tarvo::shell::CallFailed& e) {
    raise_error(e.what(), nullptr);
  }
  auto& [computed, reply] = done;
  if (!computed.value("ok", false)) raise_failure(computed);
  if (reply.is_object() && reply.value("ok", true) == false) raise_failure(reply);
  py::object out = to_py(reply);
  // The name written, as the file system spells it back (os.fsdecode), not with its
  // undecodable bytes replaced.
  if (reply.is_object() && reply.contains("path") && reply["path"].is_string()) {
    const std::string& written = reply["path"].get_ref<const std::string&>();
    out[py::str("path")] = py::module_::import("os").attr("fsdecode")(py::bytes(written));
  }
  return out;
}

// The page assets that go with the module: beside it in the build tree
// (build/python/../web), under share/tarvo/web of the prefix once installed.
void find_assets() {
  // The module's own file: __file__ is set only once its initialisation has returned.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&find_assets), &info) || !info.dli_fname) return;
  std::error_code ec;
  const fs::path here = fs::weakly_canonical(fs::path(info.dli_fname), ec).parent_path();
  for (fs::path dir = here; !dir.empty(); dir = dir.parent_path()) {
    for (const fs::path& candidate : {dir / "web", dir / "share" / "tarvo" / "web"})
      if (fs::is_regular_file(candidate / "index.html", ec)) {
        tarvo::shell::set_host_asset_dir(candidate);
        return;
      }
    if (dir == dir.parent_path()) break;
  }
}

constexpr const char* ERROR_SOURCE = R"(
class Error(ValueError):
    """A refused input or a failed call: the text the page would show.

    ``field`` is the form key at fault (``"debt_ratio"``), or None when no single
    field is.
    """

    def __init__(self, message, field=None):
        super().__init__(message)
        self.field = field
)";

}  // namespace

PYBIND11_MODULE(tarvo, m) {
  m.doc() = R"(Tarvo Financial Model: the project-finance model of solar and wind plants with storage.

The same engine and Api as the desktop program and tarvo-cli:

    >>> import tarvo
    >>> r = tarvo.compute(oper_period=30, benchmark_tariff=0.38)
    >>> r.metrics["project_irr"], r.series["revenue"][:3]

Form values are texts as the form sends them ("光伏", "25") or numbers, which are
sent as the text a person would type. Failures raise tarvo.Error. Runs let go of the
GIL, so threads run models in parallel.)";

  py::dict scope;
  py::exec(ERROR_SOURCE, py::globals(), scope);
  py::object err = scope["Error"];
  err.attr("__module__") = "tarvo";
  m.attr("Error") = err;
  error_type = err.release();

  find_assets();
  add_portfolio_functions(m, &module_api);

  py::class_<Result>(m, "Result", R"(One run of the model: its figures, and the page's reply on request.

Attributes are computed on first use and kept; numpy arrays are read-only.)")
      .def_property_readonly("metrics", &Result::metrics,
                             "dict of every metric name -> float (NaN where undefined), in the engine's order.")
      .def_property_readonly("series", &Result::series,
                             "dict of every annual member of the model result -> numpy float64 array of length n.")
      .def_property_readonly("periods", &Result::periods,
                             "dict of the loan's schedule by debt period (year, cfads, interest, principal, "
                             "debt_service, opening, closing, dscr, llcr, dsra_bal) -> numpy float64 array; with "
                             "one period a year its periods are the years.")
      .def_property_readonly("scalars", &Result::scalars, "dict of every scalar member of the model result -> float.")
      .def_property_readonly("reply", &Result::reply,
                             "The whole compute reply as the page receives it, as a dict (built on first use).")
      .def("table", &Result::table, py::arg("name"),
           R"(The table `name` of the reply as the page gets it (columns, rows or blocks).

`name` is the table's own title ("现金流量表") or its English name ("P&L Statement").
Raises KeyError, listing the tables, for any other name.)")
      .def_property_readonly("values", &Result::values, "The form values this run decoded, as a dict.")
      .def_property_readonly("n", &Result::n, "Number of project years (construction and operation).")
      .def_property_readonly("t", &Result::t, "Number of construction years.")
      .def_property_readonly("a", &Result::a, "Number of operating years.")
      .def_property_readonly("years", &Result::years, "The calendar year of each project year, numpy int array.")
      .def("__repr__", &Result::repr);

  m.def(
      "defaults", [] { return py::object(call(py::make_tuple("defaults"), py::kwargs())["values"]); },
      "The form values a new project starts with: dict of form key -> text.");
  m.def(
      "schema", [] { return call(py::make_tuple("schema"), py::kwargs()); },
      "The form's schema reply: groups, fields, kinds, units, choices and bounds, as a dict.");
  m.def("compute", &compute, py::arg("values") = py::none(),
        R"(Runs the model on form values and returns a Result.

`values` is a dict of form key -> text or number (for instance tarvo.defaults() with
changes); keyword arguments change single fields on top of it. Fields not given keep
their defaults; None keeps the default too. Raises tarvo.Error, with `field` set, for
an unknown key or a value the form would refuse.)");
  m.def("call", &call,
        R"(call(name, /, **args)

Makes any page call of the Api by name with keyword arguments; returns its reply as a dict.

`name` is positional only, so a call's own argument of that name passes as a keyword:
tarvo.call("preset", name="海上风电").

For instance tarvo.call("sensitivity", raw=tarvo.defaults()). A failure reply, or a
call that ends without one, raises tarvo.Error. The module's calls share one Api.)");
  m.def("export", &export_workbook, py::arg("path"), py::arg("values") = py::none(), py::arg("lang") = "bi",
        py::arg("tables") = py::none(), py::arg("langs") = py::none(),
        R"(Runs the model on `values` and writes the Excel workbook to `path` (".xlsx" added when missing).

`lang` is the workbook's language mode ("bi", "en", "zh-CN", "zh-TW", "pair", "mono"; any other is refused);
`tables` the sheet names to write (all when None); `langs` the languages of the "pair"
mode, or the one language of the "mono" mode (e.g. lang="mono", langs=["ru"]).
Returns the export reply (with the path written); raises tarvo.Error on failure.)");
}
