# Every test session sees a home, data folder and services of its own: the module's Api
# reads these at each call, so they are set before the first one.
import os
import tempfile

_root = tempfile.mkdtemp(prefix="tarvo-pytest-")
for sub in ("home", "data"):
    os.makedirs(os.path.join(_root, sub), exist_ok=True)
os.environ["HOME"] = os.path.join(_root, "home")
os.environ["XDG_DATA_HOME"] = os.path.join(_root, "data")
# Closed loopback ports: a fetch fails at once and stays on this machine.
os.environ["TARVO_FX_URL"] = "https://127.0.0.1:9/v6/latest/USD"
os.environ["TARVO_FRED_URL"] = "https://127.0.0.1:9/graph/fredgraph.csv?id=DGS10"
os.environ["TARVO_CTRYPREM_URL"] = "https://127.0.0.1:9/ctryprem.html"
os.environ["TARVO_BETAS_URL"] = "https://127.0.0.1:9/BetasGlobal.html"
for relay in ("TARVO_RELAY_RAW", "TARVO_RELAY_CORS", "TARVO_RELAY_READER"):
    os.environ[relay] = ""
os.environ.pop("TARVO_CA_FILE", None)
