-- Ardour without a window (ardour7-lua), driven line by line on standard
-- input by tests/e2e_lv2_ardour.py: a new session on the JACK server named
-- in JACK_DEFAULT_SERVER with one MIDI track whose instrument is the LV2
-- plugin GORLAX_ARDOUR_PLUGIN; or, with GORLAX_ARDOUR_LOAD set, that
-- session loaded again on Ardour's own backend without a device ("None
-- (Dummy)"), for the export: an export on JACK puts the whole server into
-- freewheeling, and the test's dummy server did not always come back.
-- Every command answers one line that starts with "OK" (and what it found)
-- or "FAIL" (and why).
--
-- Environment: GORLAX_ARDOUR_FOLDER (the session's folder, made here),
-- GORLAX_ARDOUR_PLUGIN (an LV2 URI), GORLAX_ARDOUR_CLIENT (Ardour's JACK
-- client name), GORLAX_ARDOUR_PRESET (the export preset's id).
--
-- Commands:
--   ports                  -> OK, the track's MIDI input and its first audio output
--                             (JACK port names), separated by tabs
--   set INDEX VALUE        -> the plugin's parameter INDEX (Ardour counts its
--                             control ports, outputs too) to VALUE
--   get INDEX              -> OK VALUE: the parameter as Ardour holds it
--   preset LABEL...        -> the plugin's preset of that label loaded
--   record SECONDS         -> the track armed, the transport rolls for SECONDS
--                             while it records, then stops
--   export PATH            -> the session's range as a 32-bit float WAV file
--                             (the preset GORLAX_ARDOUR_PRESET) at PATH
--   save                   -> OK <the plugin's state folder>
--   quit

-- Objects Ardour hands to Lua (the export's) must not be collected while or
-- after the session closes: Ardour 7.3 then frees memory twice and dies
-- ("double free or corruption", also with its own ACE Reasonable Synth), so
-- the collector stays off in this short script and it ends with quit().
collectgarbage("stop")

local function answer(line)
  print(line)
  io.stdout:flush()
end

local folder = os.getenv("GORLAX_ARDOUR_FOLDER")
local client = os.getenv("GORLAX_ARDOUR_CLIENT")

local loading = os.getenv("GORLAX_ARDOUR_LOAD")
if loading then
  AudioEngine:set_backend("None (Dummy)", client, "")
  if not load_session(folder, "e2e") then
    answer("FAIL the session in " .. folder .. " does not load")
    quit()
  end
else
  AudioEngine:set_backend("JACK", client, "")
  if AudioEngine:start(false) ~= 0 then
    answer("FAIL the audio engine did not start on JACK")
    quit()
  end
  if not create_session(folder, "e2e", 48000) then
    answer("FAIL no session in " .. folder)
    quit()
  end
end

local track
if loading then
  track = Session:route_by_name("synth"):to_track()
else
  local info = ARDOUR.LuaAPI.new_plugin_info(os.getenv("GORLAX_ARDOUR_PLUGIN"), ARDOUR.PluginType.LV2)
  if info:isnil() then
    answer("FAIL Ardour does not find the plugin " .. os.getenv("GORLAX_ARDOUR_PLUGIN"))
    close_session()
    quit()
  end
  track = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                 ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "synth",
                                 ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()
end
local instrument = track:nth_plugin(0)
if instrument:isnil() then
  answer("FAIL the track has no instrument")
  close_session()
  quit()
end
answer("OK ready")

local function rolling_for(seconds)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  local waited = 0
  while not Session:transport_rolling() and waited < 100 do
    sleep(0.05)
    waited = waited + 1
  end
  sleep(seconds)
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  waited = 0
  while Session:transport_rolling() and waited < 200 do
    sleep(0.05)
    waited = waited + 1
  end
  -- The butler writes the captured region after the stop.
  sleep(1)
  return not Session:transport_rolling()
end

for line in io.lines() do
  local words = {}
  for w in line:gmatch("%S+") do words[#words + 1] = w end
  local command = words[1]
  if command == "ports" then
    answer("OK\t" .. track:input():nth(0):name() .. "\t" .. track:output():nth(0):name())
  elseif command == "set" then
    local done = ARDOUR.LuaAPI.set_processor_param(instrument, tonumber(words[2]), tonumber(words[3]))
    -- The plugin takes the value in its next run; a save before it would
    -- find its state without it.
    sleep(0.2)
    answer(done and "OK" or "FAIL parameter " .. words[2] .. " refused " .. words[3])
  elseif command == "get" then
    local value, ok = ARDOUR.LuaAPI.get_processor_param(instrument, tonumber(words[2]), false)
    answer(ok and "OK " .. value or "FAIL no parameter " .. words[2])
  elseif command == "preset" then
    local plugin = instrument:to_insert():plugin(0)
    local record = plugin:preset_by_label(line:sub(8))
    local loaded = record and plugin:load_preset(record)
    -- As after a control's change: the plugin takes the values in its next run.
    sleep(0.2)
    answer(loaded and "OK" or "FAIL no preset " .. line:sub(8))
  elseif command == "record" then
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record(false)
    local stopped = rolling_for(tonumber(words[2]))
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    Session:disable_record(false, false)
    local regions = track:playlist():region_list():size()
    answer(stopped and regions > 0 and "OK " .. regions .. " region(s)" or "FAIL nothing recorded")
  elseif command == "export" then
    local path = words[2]
    local name = path:match("([^/]+)%.wav$")
    local dir = path:match("^(.*)/[^/]+$")
    local range = Session:locations():session_range_location()
    if not range then
      answer("FAIL the session has no range")
    else
      local e = Session:simple_export()
      e:set_name(name)
      e:set_folder(dir)
      e:set_range(range:start():samples(), range:_end():samples())
      local preset = e:set_preset(os.getenv("GORLAX_ARDOUR_PRESET"))
      local ran = preset and e:check_outputs() and e:run_export()
      answer(ran and "OK " .. range:start():samples() .. " " .. range:_end():samples() or "FAIL the export did not run")
    end
  elseif command == "save" then
    Session:save_state("")
    answer("OK saved")
  elseif command == "quit" then
    break
  else
    answer("FAIL unknown command " .. line)
  end
end
close_session()
quit()
