-- The scene of bench_text_draw: 2,000 glyphs a frame (50 lines of 40 characters) in DejaVu Sans Mono
-- into a 640x360 offscreen canvas. The engine's 11 points at 96 dots per inch are 15 pixels, LÖVE's
-- font size. Prints the mean submission time per glyph (wall time of the print calls, before waiting
-- for the GPU) and frames per second (each frame waits for the GPU through a one-pixel read-back).
local LINES, COLUMNS, WARMUP, FRAMES = 50, 40, 3, tonumber(os.getenv("LOVE_TEXT_FRAMES") or "100")
local FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
local canvas, font, lines
local frame, submitTime, frameStart = 0, 0, nil

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    local file = assert(io.open(FACE, "rb"))
    local bytes = file:read("*a")
    file:close()
    font = love.graphics.newFont(love.filesystem.newFileData(bytes, "DejaVuSansMono.ttf"), 15)
    lines = {}
    for i = 0, LINES - 1 do
        local chars = {}
        for c = 0, COLUMNS - 1 do chars[#chars + 1] = string.char(33 + (i * 7 + c * 3) % 94) end
        lines[#lines + 1] = table.concat(chars)
    end
end

function love.update() end

function love.draw()
    if frame == WARMUP then frameStart = love.timer.getTime() end
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0.25, 0.19, 0.13, 1)
    love.graphics.setFont(font)
    local t0 = love.timer.getTime()
    for i = 1, LINES do love.graphics.print(lines[i], 4, ((i - 1) * 7) % (360 - 16)) end
    love.graphics.flushBatch()
    local t1 = love.timer.getTime()
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    if frame >= WARMUP then submitTime = submitTime + (t1 - t0) end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        local total = love.timer.getTime() - frameStart
        print(string.format("love_text: %d frames of %d glyphs: %.3f us per glyph submitted, %.2f fps (%.3f us per glyph)",
                            FRAMES, LINES * COLUMNS, submitTime / (FRAMES * LINES * COLUMNS) * 1e6, FRAMES / total,
                            total / (FRAMES * LINES * COLUMNS) * 1e6))
        love.event.quit()
    end
end
