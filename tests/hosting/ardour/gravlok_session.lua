-- Drives Ardour headless (its Lua session tool) for the Gravlok plug-in check.
-- Usage: <ardour lua tool> gravlok_session.lua MODE SESSION_DIR NAME FORMAT [EXPORT_DIR EXPORT_NAME]
--   MODE create  new 48 kHz session, one audio track "DI" with $GRAVLOK_TRACK_INPUTS inputs (1 or
--                2) and two outputs, Gravlok (FORMAT LV2|VST3)
--                inserted first on it, its controls listed; saved and closed
--   MODE export  load the session; for VST3 set Gain to $GRAVLOK_GAIN (the plug-in's Gain
--                control); export the session range to EXPORT_DIR/EXPORT_NAME.wav (float, no
--                dither, no normalising); save; close
--   MODE reopen  load the session, report Gain as the host sees it, export again, save; close
-- Lines meant for the caller start with "@@ key=value".

local mode, dir, name, fmt, outdir, outname = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
local preset = os.getenv("GRAVLOK_EXPORT_PRESET") or ""
local gain = tonumber(os.getenv("GRAVLOK_GAIN") or "7.5")
local gain_max = 10.0 -- Gain's range is 0 ... 10 in the plug-in's own units

local S = nil -- the open session

local function say(k, v) print("@@ " .. k .. "=" .. tostring(v)) end

local be = AudioEngine:set_backend("None (Dummy)", "", "")
assert(be, "no dummy backend")
be:set_device_name("Silence")
be:set_sample_rate(48000)
be:set_buffer_size(tonumber(os.getenv("GRAVLOK_BLOCK") or "512"))

local function io_report(t, proc)
	local pi = proc:to_insert()
	local a = ARDOUR.DataType("audio")
	say("plugin_name", proc:name())
	say("plugin_type", pi:type())
	say("plugin_ports", pi:natural_input_streams():n_audio() .. "in/" .. pi:natural_output_streams():n_audio() .. "out")
	say("track_io", t:n_inputs():n_audio() .. "in/" .. t:n_outputs():n_audio() .. "out")
	say("strict_io", t:strict_io())
	-- for each plug-in input pin, the chain channel feeding it, and for each output pin, the
	-- chain channel it lands on ("-": not fed / dropped)
	local im, om = pi:input_map(0), pi:output_map(0)
	local fed, lands = {}, {}
	for pin = 0, pi:natural_input_streams():n_audio() - 1 do
		local from = im:get(a, pin)
		fed[#fed + 1] = (from == 4294967295) and "-" or tostring(from)
	end
	for pin = 0, pi:natural_output_streams():n_audio() - 1 do
		local to = om:get(a, pin)
		lands[#lands + 1] = (to == 4294967295) and "-" or tostring(to)
	end
	say("plugin_inputs_fed_from", table.concat(fed, ","))
	say("plugin_outputs_land_on", table.concat(lands, ","))
end

-- The n-th control of the plug-in whose label is "Gain" (control inputs only).
local function find_gain(pp)
	local n, found = 0, nil
	local listed = {}
	while true do
		local cid, r = pp:nth_parameter(n, false)
		if not r[2] then break end
		if pp:parameter_is_input(cid) then
			local _, d = pp:get_parameter_descriptor(cid, ARDOUR.ParameterDescriptor())
			listed[#listed + 1] = string.format("%s[%g..%g]", pp:parameter_label(cid), d[2].lower, d[2].upper)
			if pp:parameter_label(cid) == "Gain" then found = { n = n, cid = cid, lower = d[2].lower, upper = d[2].upper } end
		end
		n = n + 1
	end
	say("control_inputs", #listed)
	say("control_list", table.concat(listed, "; "))
	return found
end

local function host_value(g)
	-- the value to send: plug-in units when the host shows them, else normalised
	if math.abs(g.upper - g.lower - gain_max) < 1e-3 then return gain end
	if math.abs(g.upper - 1) < 1e-6 and math.abs(g.lower) < 1e-6 then return gain / gain_max end
	return nil
end

local function track()
	local r = S:route_by_name("DI")
	assert(not r:isnil(), "no track DI")
	return r:to_track()
end

local function report_gain(proc)
	local pp = proc:to_insert():plugin(0)
	local g = find_gain(pp)
	if g then
		local v = ARDOUR.LuaAPI.get_processor_param(proc, g.n)
		say("gain_range", g.lower .. ".." .. g.upper)
		say("gain_host_value", v)
		local scale = (math.abs(g.upper - 1) < 1e-6) and gain_max or 1
		say("gain_value", v * scale)
	else
		say("gain_control", "none")
	end
	return g
end

local function export(t, proc)
	local pi = proc:to_insert()
	local e = S:simple_export()
	say("export_preset_found", e:set_preset(preset))
	e:set_folder(outdir)
	e:set_name(outname)
	local ok = e:run_export()
	say("export_ok", ok)
	say("plugin_latency", pi:signal_latency())
	say("track_signal_latency", t:signal_latency())
	say("track_playback_latency", t:playback_latency(false))
end

local function main()
	if mode == "create" then
		local s = create_session(dir, name, 48000)
		assert(s, "create_session failed")
		S = s
		say("session_rate", s:nominal_sample_rate())
		local ins = tonumber(os.getenv("GRAVLOK_TRACK_INPUTS") or "1")
		local t = s:new_audio_track(ins, 2, nil, 1, "DI", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
		-- a new track as the GUI makes it: strict I/O as the preference says (default on),
		-- unless GRAVLOK_STRICT_IO says on or off
		local strict = os.getenv("GRAVLOK_STRICT_IO") or "pref"
		if strict == "pref" then t:set_strict_io(ARDOUR.config():get_strict_io()) else t:set_strict_io(strict == "on") end
		local want = (fmt == "VST3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
		local info = nil
		for p in ARDOUR.LuaAPI.list_plugins():iter() do
			if p.type == want and p.name == "Gravlok" then info = p end
		end
		if not info then say("plugin_found", false) return end
		say("plugin_found", true)
		say("plugin_id", info.unique_id)
		say("plugin_category", info.category)
		local proc = ARDOUR.LuaAPI.new_plugin(s, info.unique_id, info.type, "")
		if proc:isnil() then say("plugin_instantiated", false) return end
		say("plugin_instantiated", true)
		say("plugin_added", t:add_processor_by_index(proc, 0, nil, true) == 0)
		io_report(t, proc)
		local pp = proc:to_insert():plugin(0)
		find_gain(pp)
		s:save_state("", false, false, false, false, false)
		say("saved", true)
	elseif mode == "export" or mode == "reopen" then
		local s = load_session(dir, name)
		assert(s, "load_session failed")
		S = s
		local t = track()
		local proc = t:nth_plugin(0)
		if proc:isnil() then say("plugin_on_track", false) return end
		say("plugin_on_track", true)
		io_report(t, proc)
		local pp = proc:to_insert():plugin(0)
		if mode == "export" and fmt == "VST3" then
			local g = find_gain(pp)
			if g and host_value(g) then
				say("gain_set", ARDOUR.LuaAPI.set_processor_param(proc, g.n, host_value(g)))
			else
				say("gain_set", false)
			end
		end
		report_gain(proc)
		export(t, proc)
		if mode == "reopen" then report_gain(proc) end
		s:save_state("", false, false, false, false, false)
		say("saved", true)
	else
		error("unknown mode " .. tostring(mode))
	end
end

local ok, err = pcall(main)
if not ok then say("lua_error", err) end
if S then close_session() end
say("done", ok)
