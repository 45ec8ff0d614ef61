-- wrk: POST the request file named by REQUEST (or the typical example) to the target.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = assert(io.open(os.getenv("REQUEST") or "examples/requests/typical.json", "rb"))
wrk.body = f:read("*a")
f:close()
