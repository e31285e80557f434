-- The scene of bench_sequences_draw: 1,000 discs (32x32) in nested groups, 10 groups moved and turned
-- by their own keys, of 10 groups moved by theirs, of 10 discs with position, rotation and scale
-- keys at frames 0, 30 and 60 (linear), the head moving a frame a frame and looping over 60: each
-- level's transform through love.graphics.push/translate/rotate/scale, into a 640x360 canvas.
-- Prints the mean time per disc of interpolating and submitting (before waiting for the GPU) and
-- frames per second (each frame waits through a one-pixel read-back), then quits.
local GROUPS, SUBGROUPS, GRAPHICS = 10, 10, 10
local TRACKS = GROUPS * SUBGROUPS * GRAPHICS
local WARMUP, FRAMES = 3, tonumber(os.getenv("LOVE_SEQUENCE_DRAW_FRAMES") or "60")
local canvas, image
local frame, head, submitTime, frameStart = 0, 0, 0, nil
local groups = {}

-- Three keys at 0, 30 and 60 and the value between them at the head.
local function keys(a, b) return {a, b, a} end
local function sample(k, h)
    if h < 30 then return k[1] + (k[2] - k[1]) * h / 30 end
    return k[2] + (k[3] - k[2]) * (h - 30) / 30
end

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local dx, dy = x - 15.5, y - 15.5
        return 1, 1, 1, math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 16)
    end)
    image = love.graphics.newImage(data)
    for g = 0, GROUPS - 1 do
        local gx, gy = 48 + (g % 5) * 120, 40 + math.floor(g / 5) * 170
        local group = {x = keys(gx, gx + 10), y = keys(gy, gy), angle = keys(0, 20), children = {}}
        for h = 0, SUBGROUPS - 1 do
            local hx, hy = (h % 5) * 20, math.floor(h / 5) * 60
            local sub = {x = keys(hx, hx), y = keys(hy, hy + 6), children = {}}
            for k = 0, GRAPHICS - 1 do
                local kx, ky = (k % 5) * 4, math.floor(k / 5) * 20
                sub.children[k + 1] = {x = keys(kx, kx + 2), y = keys(ky, ky), angle = keys(0, 180),
                                       scale = keys(0.5, 0.75)}
            end
            group.children[h + 1] = sub
        end
        groups[g + 1] = group
    end
end

function love.update() end

function love.draw()
    if frame == WARMUP then frameStart = love.timer.getTime() end
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0.25, 0.19, 0.13, 1)
    local t0 = love.timer.getTime()
    head = (head + 1) % 60
    local lg = love.graphics
    for _, group in ipairs(groups) do
        lg.push()
        lg.translate(sample(group.x, head), sample(group.y, head))
        lg.rotate(-math.rad(sample(group.angle, head)))
        for _, sub in ipairs(group.children) do
            lg.push()
            lg.translate(sample(sub.x, head), sample(sub.y, head))
            for _, d in ipairs(sub.children) do
                local s = sample(d.scale, head)
                lg.draw(image, sample(d.x, head), sample(d.y, head), -math.rad(sample(d.angle, head)), s, s, 16, 16)
            end
            lg.pop()
        end
        lg.pop()
    end
    lg.flushBatch()
    local t1 = love.timer.getTime()
    lg.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    if frame >= WARMUP then submitTime = submitTime + (t1 - t0) end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        local total = love.timer.getTime() - frameStart
        print(string.format("love_sequence_draw: %d frames of %d discs: %.3f us per disc, %.2f fps", FRAMES,
                            TRACKS, submitTime / (FRAMES * TRACKS) * 1e6, FRAMES / total))
        love.event.quit()
    end
end
