-- The scene of bench_sequences_playback in Lua: 1,600 sprites, each with position, rotation, scale
-- and colour keys at frames 0, 30 and 60 (linear), interpolated every frame at a head that moves one
-- frame a step and loops over 60 frames, the heads spread as the engine's 200 elements spread theirs.
-- Prints the mean CPU time a frame of the interpolation (wall time of love.update's work), then quits.
local SPRITES, WARMUP, FRAMES = 1600, 10, 600
local frames = {0, 30, 60}
local sprites = {}

local function key(values) return values end

function love.load()
    for i = 0, SPRITES - 1 do
        local t, e = i % 8, math.floor(i / 8)
        sprites[i + 1] = {
            head = (e % 60) + 0.25,
            position = {key({t, 0}), key({100 + t, 50}), key({t, 0})},
            rotation = {key({0}), key({180}), key({360})},
            scale = {key({1, 1}), key({2, 0.5}), key({1, 1})},
            colour = {key({1, 1, 1, 1}), key({0.25, 0.5, 1, 0.5}), key({1, 1, 1, 1})},
            out = {},
        }
    end
end

-- The key span containing the head (binary search), then a lerp of every channel.
local function sample(keys, head, out, at)
    local lo, hi = 1, #frames
    while hi - lo > 1 do
        local mid = math.floor((lo + hi) / 2)
        if frames[mid] <= head then lo = mid else hi = mid end
    end
    local a, b = keys[lo], keys[hi]
    local f = (head - frames[lo]) / (frames[hi] - frames[lo])
    for c = 1, #a do out[at + c] = a[c] + (b[c] - a[c]) * f end
    return at + #a
end

local frame, total = 0, 0
function love.update()
    local t0 = love.timer.getTime()
    for i = 1, SPRITES do
        local s = sprites[i]
        s.head = (s.head + 1) % 60
        local at = sample(s.position, s.head, s.out, 0)
        at = sample(s.rotation, s.head, s.out, at)
        at = sample(s.scale, s.head, s.out, at)
        sample(s.colour, s.head, s.out, at)
    end
    if frame >= WARMUP then total = total + (love.timer.getTime() - t0) end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        print(string.format("love_sequences: %d frames of %d sprites: %.0f us a frame", FRAMES, SPRITES,
                            total / FRAMES * 1e6))
        love.event.quit()
    end
end

function love.draw() end
